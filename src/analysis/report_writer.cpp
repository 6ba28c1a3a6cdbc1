#include "analysis/report_writer.h"

#include <cmath>
#include <optional>

#include "analysis/report_column.h"
#include "analysis/report_summary.h"
#include "analysis/report_text.h"
#include "analysis/schroeder_curve.h"
#include "foundation/number_text.h"

namespace veltrox {

namespace {

constexpr std::size_t BandWidth = 8;  // "31.5 Hz"
constexpr std::size_t CellWidth = 9;

std::optional<double> cell(const ReceiverReport& r, int band, int column) {
  return columnValue(r.bands[static_cast<std::size_t>(band)], column);
}

void writeHeadings(std::ostream& out, const std::string& first) {
  out << first;
  for (const ReportColumn& c : ReportColumns) out << padLeft(c.heading, CellWidth);
  out << '\n';
}

// Some receivers, not all, have a value: the table then shows the count.
bool partial(const std::array<ParameterSpread, ReportColumnCount>& spreads, std::size_t receivers) {
  for (const ParameterSpread& p : spreads) {
    if (p.count > 0 && p.count < receivers) return true;
  }
  return false;
}

void writeSummaryText(std::ostream& out, const ReportSummary& s) {
  out << "\nSummary of " << s.receivers << (s.receivers == 1 ? " receiver" : " receivers")
      << ": mean, standard deviation (sd), min and max of each band\n";
  bool counted = false;
  for (const auto& spreads : s.bands) counted = counted || partial(spreads, s.receivers);
  if (counted) out << "(n: how many receivers have a value, where only some have one)\n";
  writeHeadings(out, padLeft("Band", BandWidth) + "      ");
  struct Row {
    const char* name;  // padded to the row label's width
    std::optional<double> ParameterSpread::*field;
  };
  static constexpr Row Rows[] = {{"mean ", &ParameterSpread::mean},
                                 {"sd   ", &ParameterSpread::deviation},
                                 {"min  ", &ParameterSpread::min},
                                 {"max  ", &ParameterSpread::max}};
  for (int band = 0; band < ReportBandCount; ++band) {
    const auto& spreads = s.bands[static_cast<std::size_t>(band)];
    for (const Row& row : Rows) {
      out << padLeft(&row == Rows ? displayBandLabel(band) : "", BandWidth) << ' ' << row.name;
      for (int c = 0; c < ReportColumnCount; ++c) {
        const ReportColumn& column = ReportColumns[static_cast<std::size_t>(c)];
        out << padLeft(cellText(spreads[static_cast<std::size_t>(c)].*row.field, column.decimals,
                                column.textScale),
                       CellWidth);
      }
      out << '\n';
    }
    if (partial(spreads, s.receivers)) {
      out << padLeft("", BandWidth) << " n    ";
      for (const ParameterSpread& p : spreads) out << padLeft(std::to_string(p.count), CellWidth);
      out << '\n';
    }
  }
}

void writeText(std::ostream& out, const std::vector<FileReport>& files) {
  bool first = true;
  for (const FileReport& f : files) {
    if (!first) out << '\n';
    first = false;
    out << f.header.path;
    if (!f.header.model.empty()) out << "  (model " << f.header.model << ')';
    out << "  Format " << formatFixed(f.header.format, 1) << ", Precision "
        << formatGeneral(f.header.precision) << " s, Time " << formatGeneral(f.header.time)
        << " s\n";
    for (const ReceiverReport& r : f.receivers) {
      out << "\nReceiver " << r.index << " at " << pointText(r.position) << ", axis "
          << pointText(r.axis) << ", direct sound at " << formatFixed(r.directTime * 1000.0, 2)
          << " ms\n";
      writeHeadings(out, padLeft("Band", BandWidth));
      for (int i = 0; i < ReportBandCount; ++i) {
        out << padLeft(displayBandLabel(i), BandWidth);
        for (int c = 0; c < ReportColumnCount; ++c) {
          const ReportColumn& column = ReportColumns[static_cast<std::size_t>(c)];
          out << padLeft(cellText(cell(r, i, c), column.decimals, column.textScale), CellWidth);
        }
        out << '\n';
      }
      for (const std::string& n : r.notes) out << "  note: " << n << '\n';
    }
    writeSummaryText(out, summarizeReceivers(f.receivers));
  }
  // True of every receiver: said once.
  out << '\n' << TotalsNote << '\n' << TotalsLateralNote << ".\n";
}

// A receiver's notes as CSV and JSON have always listed them.
std::vector<std::string> scriptNotes(const ReceiverReport& r) {
  std::vector<std::string> notes = r.notes;
  notes.emplace_back(TotalsLateralNote);
  return notes;
}

void writeCsv(std::ostream& out, const std::vector<FileReport>& files) {
  out << "file,receiver,band";
  for (const ReportColumn& c : ReportColumns) out << ',' << c.name;
  out << ",notes\n";
  for (const FileReport& f : files) {
    for (const ReceiverReport& r : f.receivers) {
      std::string notes;
      for (const std::string& n : scriptNotes(r)) notes += (notes.empty() ? "" : "; ") + n;
      for (int i = 0; i < ReportBandCount; ++i) {
        out << csvQuoted(f.header.path) << ',' << r.index << ',' << reportBandLabel(i);
        for (int c = 0; c < ReportColumnCount; ++c) out << ',' << csvNumber(cell(r, i, c));
        // The reasons once per receiver: on its first row.
        out << ',' << (i == 0 ? csvQuoted(notes) : std::string()) << '\n';
      }
    }
    // The summary follows the file's receivers: the receiver field names the
    // figure, and the first row says how many receivers it covers.
    const ReportSummary s = summarizeReceivers(f.receivers);
    struct Row {
      const char* name;
      std::optional<double> ParameterSpread::*field;  // null: the count
    };
    static constexpr Row Rows[] = {{"n", nullptr},
                                   {"mean", &ParameterSpread::mean},
                                   {"sd", &ParameterSpread::deviation},
                                   {"min", &ParameterSpread::min},
                                   {"max", &ParameterSpread::max}};
    for (const Row& row : Rows) {
      for (int i = 0; i < ReportBandCount; ++i) {
        out << csvQuoted(f.header.path) << ',' << row.name << ',' << reportBandLabel(i);
        for (const ParameterSpread& p : s.bands[static_cast<std::size_t>(i)]) {
          out << ',';
          if (row.field)
            out << csvNumber(p.*row.field);
          else
            out << p.count;
        }
        const bool firstRow = &row == Rows && i == 0;
        out << ','
            << (firstRow ? csvQuoted("summary of " + std::to_string(s.receivers) + " receivers")
                         : std::string())
            << '\n';
      }
    }
  }
}

void writeJsonCurves(std::ostream& out, const ReceiverReport& r) {
  if (!r.histogram) return;
  const EnergyHistogram& h = *r.histogram;
  out << ",\n          \"originClass\": " << r.origin << ",\n          \"curves\": [";
  for (int i = 0; i < ReportBandCount; ++i) {
    const std::vector<double> energy = h.series(i);
    out << (i ? ",\n" : "\n") << "            {\"band\": " << jsonString(reportBandLabel(i))
        << ", \"histogram\": [";
    for (std::size_t k = 0; k < energy.size(); ++k) out << (k ? ", " : "") << jsonNumber(energy[k]);
    out << "], \"schroeder\": [";
    const SchroederCurve curve(energy, r.origin, h.precision);
    for (std::size_t j = 0; j < curve.size(); ++j) {
      out << (j ? ", " : "") << jsonNumber(curve.level(j));
    }
    out << "]}";
  }
  out << "\n          ]";
}

void writeJsonSummary(std::ostream& out, const ReportSummary& s) {
  out << ",\n      \"summary\": {\n        \"receivers\": " << s.receivers
      << ",\n        \"bands\": [";
  for (int i = 0; i < ReportBandCount; ++i) {
    out << (i ? ",\n" : "\n") << "          {\"band\": " << jsonString(reportBandLabel(i));
    for (int c = 0; c < ReportColumnCount; ++c) {
      const ParameterSpread& p = s.bands[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
      out << ", " << jsonString(ReportColumns[static_cast<std::size_t>(c)].name)
          << ": {\"n\": " << p.count << ", \"mean\": " << jsonNumber(p.mean)
          << ", \"sd\": " << jsonNumber(p.deviation) << ", \"min\": " << jsonNumber(p.min)
          << ", \"max\": " << jsonNumber(p.max) << '}';
    }
    out << '}';
  }
  out << "\n        ]\n      }";
}

void writeJsonSources(std::ostream& out, const ResultsHeader& h) {
  out << ",\n      \"sourceList\": [";
  for (std::size_t i = 0; i < h.sources.size(); ++i) {
    const SourcePlacement& s = h.sources[i];
    out << (i ? ", " : "") << "{\"name\": " << jsonString(s.name)
        << ", \"position\": " << (s.position ? jsonPoint(*s.position) : "null")
        << ", \"direction\": " << (s.direction ? jsonPoint(*s.direction) : "null") << '}';
  }
  out << ']';
}

void writeJson(std::ostream& out, const std::vector<FileReport>& files, bool curves) {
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
        for (int c = 0; c < ReportColumnCount; ++c) {
          out << ", " << jsonString(ReportColumns[static_cast<std::size_t>(c)].name) << ": "
              << jsonNumber(cell(r, i, c));
        }
        out << '}';
      }
      out << "\n          ],\n          \"notes\": [";
      const std::vector<std::string> notes = scriptNotes(r);
      for (std::size_t n = 0; n < notes.size(); ++n) out << (n ? ", " : "") << jsonString(notes[n]);
      out << ']';
      if (curves) writeJsonCurves(out, r);
      out << "\n        }";
    }
    out << "\n      ]";
    writeJsonSources(out, f.header);
    writeJsonSummary(out, summarizeReceivers(f.receivers));
    out << "\n    }";
  }
  out << "\n  ],\n  \"notes\": [" << jsonString(TotalsNote) << ", " << jsonString(TotalsLateralNote)
      << "]\n}\n";
}

}  // namespace

void writeReport(std::ostream& out, ReportFormat format, const std::vector<FileReport>& files,
                 bool curves) {
  switch (format) {
    case ReportFormat::Text:
      writeText(out, files);
      break;
    case ReportFormat::Csv:
      writeCsv(out, files);
      break;
    case ReportFormat::Json:
      writeJson(out, files, curves);
      break;
  }
}

}  // namespace veltrox
