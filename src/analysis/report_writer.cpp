#include "analysis/report_writer.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "foundation/number_text.h"

namespace veltrox {

namespace {

// The columns of a band row, in order, with their text formats.
struct Column {
  const char* name;       // CSV and JSON key
  const char* heading;    // text table
  int decimals;           // text table
  double textScale;       // Ts is shown in ms
};

constexpr Column Columns[] = {
    {"T20", "T20/s", 3, 1},   {"T30", "T30/s", 3, 1}, {"EDT", "EDT/s", 3, 1},
    {"C50", "C50/dB", 2, 1},  {"C80", "C80/dB", 2, 1}, {"D50", "D50", 3, 1},
    {"Ts", "Ts/ms", 1, 1000}, {"G", "G/dB", 2, 1},     {"LF", "LF", 3, 1},
    {"LFC", "LFC", 3, 1},     {"LE", "LE", 3, 1},      {"range", "Range/dB", 1, 1},
};
constexpr int ColumnCount = sizeof Columns / sizeof Columns[0];

std::optional<double> columnValue(const BandReport& b, int column) {
  const AcousticParameters& p = b.parameters;
  switch (column) {
    case 0: return p.T20;
    case 1: return p.T30;
    case 2: return p.EDT;
    case 3: return p.C50;
    case 4: return p.C80;
    case 5: return p.D50;
    case 6: return p.Ts;
    case 7: return p.G;
    case 8: return b.LF;
    case 9: return b.LFC;
    case 10: return b.LE;
    default: return p.range;
  }
}

// Numbers in the classic notation whatever the process's locale.
std::string general(double v) { return formatGeneral(v); }

std::string infinityText(double v) { return v > 0 ? "+inf" : "-inf"; }

std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string point(const std::array<double, 3>& p) {
  std::string text = "(";
  for (std::size_t i = 0; i < 3; ++i) {
    if (i) text += ", ";
    text += general(p[i]);
  }
  return text + ")";
}

void writeText(std::ostream& out, const std::vector<FileReport>& files) {
  bool first = true;
  for (const FileReport& f : files) {
    if (!first) out << '\n';
    first = false;
    out << f.header.path;
    if (!f.header.model.empty()) out << "  (model " << f.header.model << ')';
    out << "  Format " << formatFixed(f.header.format, 1) << ", Precision "
        << general(f.header.precision) << " s, Time " << general(f.header.time) << " s\n";
    for (const ReceiverReport& r : f.receivers) {
      out << "\nReceiver " << r.index << " at " << point(r.position) << ", axis " << point(r.axis)
          << ", direct sound at " << formatFixed(r.directTime * 1000.0, 2) << " ms\n";
      out << pad("Band", 6);
      for (const Column& c : Columns) out << pad(c.heading, 9);
      out << '\n';
      for (int i = 0; i < ReportBandCount; ++i) {
        out << pad(reportBandLabel(i), 6);
        for (int c = 0; c < ColumnCount; ++c) {
          const std::optional<double> v = columnValue(r.bands[static_cast<std::size_t>(i)], c);
          std::string cell = "-";
          if (v && std::isinf(*v)) cell = infinityText(*v);
          else if (v) cell = formatFixed(*v * Columns[c].textScale, Columns[c].decimals);
          out << pad(cell, 9);
        }
        out << '\n';
      }
      out << "L is the linear total, A the A-weighted total.\n";
      for (const std::string& n : r.notes) out << "  note: " << n << '\n';
    }
  }
}

std::string csvQuoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

void writeCsv(std::ostream& out, const std::vector<FileReport>& files) {
  out << "file,receiver,band";
  for (const Column& c : Columns) out << ',' << c.name;
  out << ",notes\n";
  for (const FileReport& f : files) {
    for (const ReceiverReport& r : f.receivers) {
      std::string notes;
      for (const std::string& n : r.notes) notes += (notes.empty() ? "" : "; ") + n;
      for (int i = 0; i < ReportBandCount; ++i) {
        out << csvQuoted(f.header.path) << ',' << r.index << ',' << reportBandLabel(i);
        for (int c = 0; c < ColumnCount; ++c) {
          const std::optional<double> v = columnValue(r.bands[static_cast<std::size_t>(i)], c);
          out << ',';
          if (v && std::isinf(*v)) out << (*v > 0 ? "inf" : "-inf");
          else if (v) out << general(*v);
        }
        // The reasons once per receiver: on its first row.
        out << ',' << (i == 0 ? csvQuoted(notes) : std::string()) << '\n';
      }
    }
  }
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

void writeJson(std::ostream& out, const std::vector<FileReport>& files) {
  out << "{\n  \"files\": [";
  for (std::size_t fi = 0; fi < files.size(); ++fi) {
    const FileReport& f = files[fi];
    out << (fi ? ",\n" : "\n") << "    {\n      \"file\": " << jsonString(f.header.path)
        << ",\n      \"model\": " << jsonString(f.header.model)
        << ",\n      \"format\": " << formatFixed(f.header.format, 1)
        << ",\n      \"precision\": " << jsonNumber(f.header.precision)
        << ",\n      \"time\": " << jsonNumber(f.header.time)
        << ",\n      \"sources\": " << f.header.sourcePowers.size() << ",\n      \"receivers\": [";
    for (std::size_t ri = 0; ri < f.receivers.size(); ++ri) {
      const ReceiverReport& r = f.receivers[ri];
      out << (ri ? ",\n" : "\n") << "        {\n          \"index\": " << r.index
          << ",\n          \"position\": " << jsonPoint(r.position)
          << ",\n          \"axis\": " << jsonPoint(r.axis)
          << ",\n          \"directTime\": " << jsonNumber(r.directTime)
          << ",\n          \"bands\": [";
      for (int i = 0; i < ReportBandCount; ++i) {
        out << (i ? ",\n" : "\n") << "            {\"band\": " << jsonString(reportBandLabel(i));
        for (int c = 0; c < ColumnCount; ++c) {
          out << ", " << jsonString(Columns[c].name) << ": "
              << jsonNumber(columnValue(r.bands[static_cast<std::size_t>(i)], c));
        }
        out << '}';
      }
      out << "\n          ],\n          \"notes\": [";
      for (std::size_t n = 0; n < r.notes.size(); ++n) {
        out << (n ? ", " : "") << jsonString(r.notes[n]);
      }
      out << "]\n        }";
    }
    out << "\n      ]\n    }";
  }
  out << "\n  ]\n}\n";
}

}  // namespace

void writeReport(std::ostream& out, ReportFormat format, const std::vector<FileReport>& files) {
  switch (format) {
    case ReportFormat::Text: writeText(out, files); break;
    case ReportFormat::Csv: writeCsv(out, files); break;
    case ReportFormat::Json: writeJson(out, files); break;
  }
}

}  // namespace veltrox
