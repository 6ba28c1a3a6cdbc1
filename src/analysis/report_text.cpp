#include "analysis/report_text.h"

#include <cmath>
#include <cstdio>

#include "foundation/number_text.h"

namespace veltrox {

std::string pointText(const std::array<double, 3>& p) {
  std::string text = "(";
  for (std::size_t i = 0; i < 3; ++i) {
    if (i) text += ", ";
    text += formatGeneral(p[i]);
  }
  return text + ")";
}

std::string padLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string cellText(std::optional<double> v, int decimals, double scale) {
  if (!v) return "-";
  if (std::isinf(*v)) return *v > 0 ? "+inf" : "-inf";
  return formatFixed(*v * scale, decimals);
}

std::string csvNumber(std::optional<double> v) {
  if (!v) return {};
  if (std::isinf(*v)) return *v > 0 ? "inf" : "-inf";
  return formatGeneral(*v);
}

std::string csvQuoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::string jsonString(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      q += buffer;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + '"';
}

std::string jsonNumber(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return "null";
  return formatGeneral(*v, 9);
}

std::string jsonPoint(const std::array<double, 3>& p) {
  std::string text = "[";
  for (std::size_t i = 0; i < 3; ++i) {
    if (i) text += ", ";
    text += jsonNumber(p[i]);
  }
  return text + "]";
}

}  // namespace veltrox
