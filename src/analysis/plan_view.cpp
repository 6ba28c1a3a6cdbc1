/*
 * Reads a model file into a flat list of faces and sources, then draws them from above with the
 * receivers coloured by one report value. svg() first settles the sources, then a PlanFrame that
 * maps metres to page units, then the receivers' values with their range; the drawing helpers
 * share these results. The frame must have seen every point and been fitted before px() or py() is
 * used. SVG paints in document order, so the order of the draw calls decides what covers what.
 */
#include "analysis/plan_view.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>

#include "analysis/decay_plot.h"
#include "analysis/report_column.h"
#include "analysis/report_text.h"
#include "analysis/svg_document.h"
#include "foundation/number_text.h"
#include "model/entity_list.h"
#include "model/face.h"
#include "model/model_reader.h"
#include "model/source.h"

namespace veltrox {

namespace {

constexpr double Left = 70;
constexpr double Top = 96;
constexpr double PlanWidth = 760;
constexpr double PlanHeight = 520;
// The colour bar stands at 70 + 760 + 50 = 880; the 90 to the right of it hold its labels. The
// page comes to 988 by 676.
constexpr double BarX = Left + PlanWidth + 50;
constexpr double BarWidth = 18;
constexpr double Width = BarX + BarWidth + 90;
constexpr double Height = Top + PlanHeight + 60;

// Stops of the colour scale, evenly spaced.
constexpr std::array<std::array<double, 3>, 5> Stops = {
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};

// Walks the model depth first and goes into nested lists and walls, so their faces land in the
// same flat list. The casts rest on the kind tested just before them; a new kind of container
// needs its own branch here, or its contents are left out of the plan.
void collect(const EntityList& list, PlanModel& plan) {
  for (const Entity* e = list.head(); e; e = e->next()) {
    if (e->isSurface()) {
      const auto& face = static_cast<const Face&>(*e);
      // Height is dropped with z, so a vertical face collapses to a line. With a unit normal, the
      // limit of 0.2 below takes in faces within about 11.5 degrees of the vertical.
      PlanFace f;
      for (std::uint16_t i = 0; i < face.vertexCount; ++i) {
        f.corners.push_back({face.vertices[i].x, face.vertices[i].y});
      }
      // A face whose normal lies almost in the floor plane is a wall.
      f.upright = std::fabs(face.plane.normal.z) < 0.2;
      plan.faces.push_back(std::move(f));
    } else if (e->kind() == KindSource) {
      const auto& source = static_cast<const Source&>(*e);
      plan.sources.push_back({source.position.x, source.position.y, source.position.z});
    } else if (e->kind() == KindEntityList || e->kind() == KindWall) {
      collect(static_cast<const EntityList&>(*e), plan);
    }
  }
}

std::string style() {
  return std::string(ReportPictureStyle) +
         ".label { font-size: 11px; font-weight: bold; }\n"
         ".value { font-size: 10px; fill: #333; }\n"
         ".face { fill: #9a9a9a; fill-opacity: 0.07; stroke: #9a9a9a; stroke-width: 0.8; }\n"
         ".wall { fill: none; stroke: #333; stroke-width: 2.2; }\n"
         ".grid { stroke: #eee; }\n"
         ".source { fill: #d62728; stroke: #fff; stroke-width: 1; }\n"
         ".axisline { stroke: #222; stroke-width: 1.4; }\n";
}

}  // namespace

// The entities live only for this call; collect() copies the coordinates, so the returned plan
// does not depend on them. A model without faces is an error even when it holds sources.
PlanModel readPlanModel(const std::string& path, Diagnostics& diagnostics) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReportError(path + ": cannot open the model for the plan view");
  // Keeps the program's global locale from changing how the numbers in the file are read, for
  // example by expecting a decimal comma.
  in.imbue(std::locale::classic());
  EntityList model;
  if (!readModel(in, model, diagnostics)) throw ReportError(path + ": not a model file");
  PlanModel plan;
  collect(model, plan);
  if (plan.faces.empty()) throw ReportError(path + ": the model holds no face to draw");
  return plan;
}

// Splits at the first '@': "T30@1k" looks up "T30" as the column and "1k" as the band, giving 5.
// "T30@" fails because an empty band word gives -1.
std::optional<PlanMap> parsePlanMap(const std::string& word) {
  const std::size_t at = word.find('@');
  if (at == std::string::npos) return std::nullopt;
  PlanMap map;
  map.column = findColumn(word.substr(0, at));
  map.band = findReportBand(word.substr(at + 1));
  if (map.column < 0 || map.band < 0) return std::nullopt;
  return map;
}

// Interpolates linearly between two neighbouring stops. For f = 0.6 the scaled position is 2.4, so
// i = 2 and t = 0.4: 40 percent of the way from (33, 145, 140) to (94, 201, 98), which is (57,
// 167, 123) or "#39a77b".
std::string scaleColour(double f) {
  // A fraction that is not finite counts as 0; clamp alone would let NaN through to the conversion
  // to an index.
  f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0) * static_cast<double>(Stops.size() - 1);
  // At f = 1 the position is 4; holding i at 3 with t = 1 keeps Stops[i + 1] inside the table and
  // still yields the last stop.
  const auto i = std::min(static_cast<std::size_t>(f), Stops.size() - 2);
  const double t = f - static_cast<double>(i);
  // Exactly "#", six digits and the closing null. The result lies between two stops, so each
  // component stays within 0 to 255 and takes two digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(Stops[i][0] + t * (Stops[i + 1][0] - Stops[i][0]))),
                static_cast<int>(std::lround(Stops[i][1] + t * (Stops[i + 1][1] - Stops[i][1]))),
                static_cast<int>(std::lround(Stops[i][2] + t * (Stops[i + 1][2] - Stops[i][2]))));
  return text;
}

namespace {

// Where the plan lies on the page: the extent of the faces, sources and
// receivers together, scaled to fit the plan's area and centred in it.
struct PlanFrame {
  // The inverted infinities let the first extend() set both ends. Call extend() for every point,
  // then fit() once; px() and py() give nothing useful before that.
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  double spanX = 0, spanY = 0, scale = 0, offsetX = 0, offsetY = 0;

  void extend(double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  void fit() {
    // The floor of one millimetre avoids a division by zero when all points share one x or one y.
    spanX = std::max(maxX - minX, 1e-3);
    spanY = std::max(maxY - minY, 1e-3);
    // One scale for both axes keeps the room's proportions, and 0.94 leaves a margin. A room of 20
    // by 10 m gives min(760 / 20, 520 / 10) * 0.94 = 35.72 units per metre; it is 714.4 wide and
    // starts at x = 70 + 22.8 = 92.8.
    scale = std::min(PlanWidth / spanX, PlanHeight / spanY) * 0.94;
    offsetX = Left + (PlanWidth - spanX * scale) / 2;
    offsetY = Top + (PlanHeight - spanY * scale) / 2;
  }
  double px(double x) const { return offsetX + (x - minX) * scale; }
  // y grows up the page, as on a drawing.
  double py(double y) const { return offsetY + (maxY - y) * scale; }
};

PlanFrame planFrame(const PlanModel& model, const std::vector<std::array<double, 3>>& sources,
                    const FileReport& file) {
  PlanFrame frame;
  for (const PlanFace& f : model.faces) {
    for (const auto& c : f.corners) frame.extend(c[0], c[1]);
  }
  for (const auto& s : sources) frame.extend(s[0], s[1]);
  // Receivers come from the results file and may stand outside the model's faces, so they widen
  // the extent as well.
  for (const ReceiverReport& r : file.receivers) frame.extend(r.position[0], r.position[1]);
  frame.fit();
  return frame;
}

// Each receiver's value of the mapped parameter and band as shown (none
// where it is not finite), and the range of the colour scale.
struct MappedValues {
  // Parallel to the file's receivers, with an empty entry for one without a value; drawReceivers()
  // relies on equal positions.
  std::vector<std::optional<double>> values;
  // With no finite value, low stays above high, which is how any() tells.
  double low = INFINITY, high = -INFINITY;
  bool spread = false;

  bool any() const { return low <= high; }
  // Without spread all receivers get the middle colour, which also avoids dividing by zero when
  // low equals high.
  double fraction(double v) const { return spread ? (v - low) / (high - low) : 0.5; }
};

// Values are multiplied by the column's textScale before the range is taken, so the colours, the
// numbers beside the receivers and the ends of the bar share one unit.
MappedValues mappedValues(const FileReport& file, const PlanMap& map, const ReportColumn& column) {
  MappedValues mapped;
  for (const ReceiverReport& r : file.receivers) {
    std::optional<double> v = columnValue(r.bands[static_cast<std::size_t>(map.band)], map.column);
    if (v && !std::isfinite(*v)) v.reset();
    if (v) {
      *v *= column.textScale;
      mapped.low = std::min(mapped.low, *v);
      mapped.high = std::max(mapped.high, *v);
    }
    mapped.values.push_back(v);
  }
  // Values that read the same at the shown decimals get the same colour:
  // a scale stretched over differences below them would invent contrasts.
  mapped.spread = mapped.any() && mapped.high - mapped.low >= std::pow(10.0, -column.decimals);
  // With two decimals the range must reach 0.01 for the colours to differ: 1.201 and 1.204 both
  // read 1.20 and get the middle colour.
  return mapped;
}

// The frame with metre ticks along it, and the axes' names.
void drawPlanAxes(SvgDocument& s, const PlanFrame& frame) {
  s.rect(Left, Top, PlanWidth, PlanHeight, "class=\"frame\"");
  // The longer span sets one step for both axes, so the grid cells are square.
  const double step = tickStep(std::max(frame.spanX, frame.spanY), 8);
  // Starts at the first multiple of the step inside the extent: with minX = 3.2 and a step of 2,
  // ceil(1.6) * 2 = 4. The 1e-9 keeps a last tick that rounding has pushed just past the end.
  for (double x = std::ceil(frame.minX / step) * step; x <= frame.maxX + 1e-9; x += step) {
    s.line(frame.px(x), Top, frame.px(x), Top + PlanHeight, "grid");
    s.text(frame.px(x), Top + PlanHeight + 14, tickLabel(x, step), "tick", "middle");
  }
  for (double y = std::ceil(frame.minY / step) * step; y <= frame.maxY + 1e-9; y += step) {
    s.line(Left, frame.py(y), Left + PlanWidth, frame.py(y), "grid");
    s.text(Left - 6, frame.py(y) + 4, tickLabel(y, step), "tick", "end");
  }
  s.text(Left + PlanWidth / 2, Top + PlanHeight + 32, "x / m", "axis", "middle");
  s.text(Left - 40, Top + PlanHeight / 2, "y / m", "axis", "middle",
         "transform=\"rotate(-90 " + SvgDocument::number(Left - 40) + " " +
             SvgDocument::number(Top + PlanHeight / 2) + ")\"");
}

void drawFaces(SvgDocument& s, const PlanModel& model, const PlanFrame& frame) {
  // Floors and ceilings first, the walls over them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const PlanFace& f : model.faces) {
      if (f.upright != (pass == 1)) continue;
      std::string d;
      // The first corner moves the pen with "M", the later ones draw with " L", and "Z" closes the
      // outline back to the first.
      for (const auto& c : f.corners) {
        d += (d.empty() ? "M" : " L") + SvgDocument::number(frame.px(c[0])) + "," +
             SvgDocument::number(frame.py(c[1]));
      }
      s.path(d + " Z", f.upright ? "class=\"wall\"" : "class=\"face\"");
    }
  }
}

void drawSources(SvgDocument& s, const std::vector<std::array<double, 3>>& sources,
                 const PlanFrame& frame) {
  for (const auto& src : sources) {
    const double x = frame.px(src[0]), y = frame.py(src[1]);
    // Page y grows downwards, so y - 9 is the tip and y + 6 the base; the triangle points up.
    std::string d = "M";
    d += SvgDocument::number(x) + "," + SvgDocument::number(y - 9);
    d += " L" + SvgDocument::number(x + 8) + "," + SvgDocument::number(y + 6);
    d += " L" + SvgDocument::number(x - 8) + "," + SvgDocument::number(y + 6) + " Z";
    s.path(d, "class=\"source\"");
  }
}

// Each receiver as a disc of its value's colour (white without one), with
// its facing direction, its index and its value.
void drawReceivers(SvgDocument& s, const FileReport& file, const PlanFrame& frame,
                   const MappedValues& mapped, const ReportColumn& column) {
  for (std::size_t i = 0; i < file.receivers.size(); ++i) {
    const ReceiverReport& r = file.receivers[i];
    const double x = frame.px(r.position[0]), y = frame.py(r.position[1]);
    // The facing direction as a short stroke.
    const double ax = r.axis[0], ay = r.axis[1];
    const double length = std::hypot(ax, ay);
    // An axis pointing almost straight up or down has no direction in the plan; skipping it also
    // avoids dividing by a length near zero.
    if (length > 1e-6) {
      // The stroke is 16 long whatever the axis's tilt, and ay is subtracted because page y runs
      // down. The disc of radius 9 is painted over it afterwards, leaving the outer 7 in sight.
      s.line(x, y, x + 16 * ax / length, y - 16 * ay / length, "axisline");
    }
    const std::optional<double>& v = mapped.values[i];
    if (v) {
      s.circle(
          x, y, 9,
          "fill=\"" + scaleColour(mapped.fraction(*v)) + "\" stroke=\"#222\" stroke-width=\"1\"");
    } else {
      s.circle(x, y, 9, "fill=\"white\" stroke=\"#888\" stroke-width=\"1.5\"");
    }
    s.text(x, y - 13, std::to_string(r.index), "label", "middle");
    s.text(x, y + 21, v ? formatFixed(*v, column.decimals) : "no value", "value", "middle");
  }
}

// The colour scale, highest value at the top.
void drawColourBar(SvgDocument& s, const MappedValues& mapped, const ReportColumn& column,
                   const std::string& unit) {
  const double barTop = Top + 20, barHeight = PlanHeight - 80;
  constexpr int Slices = 50;
  for (int i = 0; i < Slices; ++i) {
    // Takes the colour at the middle of each slice, from 0.99 at the top to 0.01 at the bottom.
    const double f = 1.0 - (i + 0.5) / Slices;
    // The slices are 440 / 50 = 8.8 apart and 9.4 high; the overlap hides hairline gaps between
    // them.
    s.rect(BarX, barTop + barHeight * i / Slices, BarWidth, barHeight / Slices + 0.6,
           "fill=\"" + scaleColour(f) + "\"");
  }
  s.rect(BarX, barTop, BarWidth, barHeight, "class=\"frame\"");
  s.text(BarX, barTop - 8, column.name + unit, "axis");
  if (mapped.any()) {
    s.text(BarX + BarWidth + 6, barTop + 4, formatFixed(mapped.high, column.decimals), "tick");
    s.text(BarX + BarWidth + 6, barTop + barHeight + 4, formatFixed(mapped.low, column.decimals),
           "tick");
  } else {
    s.text(BarX + BarWidth + 6, barTop + barHeight / 2, "no values", "tick");
  }
}

}  // namespace

std::string PlanView::svg(const std::string& title, const PlanModel& model, const FileReport& file,
                          const PlanMap& map) {
  std::vector<std::array<double, 3>> sources;
  for (const SourcePlacement& s : file.header.sources) {
    if (s.position) sources.push_back(*s.position);
  }
  // The model's sources step in only when the results file places none. If it places some, just
  // those are drawn, and the two lists are not mixed.
  if (sources.empty()) sources = model.sources;
  const PlanFrame frame = planFrame(model, sources, file);
  // The index is used unchecked, so map.column must be a valid column, as parsePlanMap() ensures
  // by refusing negative ones.
  const ReportColumn& column = ReportColumns[static_cast<std::size_t>(map.column)];
  const MappedValues mapped = mappedValues(file, map, column);

  // A column with an empty unit gets no " / ", in the caption as well as over the colour bar.
  const std::string unit = *column.unit ? std::string(" / ") + column.unit : std::string();
  const std::string quantity = std::string(column.name) + " at " + displayBandLabel(map.band);
  SvgDocument s(Width, Height, style());
  s.text(Left, 26, title, "title");
  s.text(Left, 48,
         "plan: the model's faces seen from above (walls dark); receivers coloured by " + quantity +
             unit,
         "caption");
  s.text(Left, 68, "sources as red triangles; " + sourcesCaption(file.header), "caption");
  // Grid, faces, sources, then receivers: each covers what came before, so the receivers' discs
  // stay readable where they meet a wall or a source.
  drawPlanAxes(s, frame);
  drawFaces(s, model, frame);
  drawSources(s, sources, frame);
  drawReceivers(s, file, frame, mapped, column);
  drawColourBar(s, mapped, column, unit);
  return s.finish();
}

}  // namespace veltrox
