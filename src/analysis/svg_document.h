// A picture being written as SVG text: the shapes the report's pictures are
// made of, with coordinates in the classic notation whatever the locale and
// text escaped for XML. The style sheet is the picture's own.
#pragma once

#include <string>

namespace veltrox {

// The classes every picture of the report shares: its fonts, titles,
// captions, ticks, axis labels, legends, grids and frames.
inline constexpr const char* ReportPictureStyle =
    "text { font-family: DejaVu Sans, Arial, Helvetica, sans-serif; fill: #222; }\n"
    ".title { font-size: 17px; font-weight: bold; }\n"
    ".caption { font-size: 13px; }\n"
    ".panel { font-size: 13px; font-weight: bold; }\n"
    ".tick { font-size: 10px; fill: #444; }\n"
    ".axis { font-size: 12px; }\n"
    ".legend { font-size: 12px; }\n"
    ".empty { font-size: 13px; fill: #888; }\n"
    ".grid { stroke: #ddd; stroke-width: 1; }\n"
    ".frame { fill: none; stroke: #666; stroke-width: 1; }\n";

class SvgDocument {
 public:
  SvgDocument(double width, double height, const std::string& style);

  // One decimal: a tenth of a pixel is finer than any renderer draws.
  static std::string number(double v);
  static std::string escaped(const std::string& s);

  void line(double x1, double y1, double x2, double y2, const std::string& cls,
            const std::string& attributes = {});
  void rect(double x, double y, double width, double height, const std::string& attributes);
  void circle(double x, double y, double r, const std::string& attributes);
  void path(const std::string& d, const std::string& attributes);
  // text is escaped here; markup holds tspans already escaped.
  void text(double x, double y, const std::string& text, const std::string& cls,
            const char* anchor = "start", const std::string& attributes = {});
  void markup(double x, double y, const std::string& markup, const std::string& cls);
  void raw(const std::string& s) { s_ += s; }
  void reserve(std::size_t n) { s_.reserve(n); }

  // The whole document, closed.
  std::string finish();

 private:
  std::string s_;
};

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double tickStep(double span, double ticks = 5.0);
// A tick's label with as many decimals as the step needs.
std::string tickLabel(double v, double step);

}  // namespace veltrox
