#include "analysis/svg_document.h"

#include <cmath>

#include "foundation/number_text.h"

namespace veltrox {

SvgDocument::SvgDocument(double width, double height, const std::string& style) {
  s_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
        number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
  s_ += "<style>\n" + style + "</style>\n";
  s_ += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

std::string SvgDocument::number(double v) {
  const std::string text = formatFixed(v, 1);
  return text == "-0.0" ? "0.0" : text;
}

std::string SvgDocument::escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void SvgDocument::line(double x1, double y1, double x2, double y2, const std::string& cls,
                       const std::string& attributes) {
  s_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
        "\" y2=\"" + number(y2) + "\" class=\"" + cls + "\"" +
        (attributes.empty() ? "" : " " + attributes) + "/>\n";
}

void SvgDocument::rect(double x, double y, double width, double height,
                       const std::string& attributes) {
  s_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
        "\" height=\"" + number(height) + "\" " + attributes + "/>\n";
}

void SvgDocument::circle(double x, double y, double r, const std::string& attributes) {
  s_ += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(r) + "\" " +
        attributes + "/>\n";
}

void SvgDocument::path(const std::string& d, const std::string& attributes) {
  s_ += "<path d=\"" + d + "\" " + attributes + "/>\n";
}

void SvgDocument::text(double x, double y, const std::string& text, const std::string& cls,
                       const char* anchor, const std::string& attributes) {
  s_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" class=\"" + cls + "\"";
  if (std::string(anchor) != "start") s_ += std::string(" text-anchor=\"") + anchor + "\"";
  if (!attributes.empty()) s_ += " " + attributes;
  s_ += '>';
  s_ += escaped(text);
  s_ += "</text>\n";
}

void SvgDocument::markup(double x, double y, const std::string& markup, const std::string& cls) {
  s_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" class=\"" + cls + "\">" + markup +
        "</text>\n";
}

std::string SvgDocument::finish() {
  s_ += "</svg>\n";
  return std::move(s_);
}

double tickStep(double span, double ticks) {
  const double raw = span / ticks;
  if (!(raw > 0) || !std::isfinite(raw)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

std::string tickLabel(double v, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  const std::string text = formatFixed(v, decimals);
  return text.find_first_not_of("-0.") == std::string::npos ? formatFixed(0, decimals) : text;
}

}  // namespace veltrox
