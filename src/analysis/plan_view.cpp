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
constexpr double BarX = Left + PlanWidth + 50;
constexpr double BarWidth = 18;
constexpr double Width = BarX + BarWidth + 90;
constexpr double Height = Top + PlanHeight + 60;

// Stops of the colour scale, evenly spaced.
constexpr std::array<std::array<double, 3>, 5> Stops = {
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};

void collect(const EntityList& list, PlanModel& plan) {
  for (const Entity* e = list.head(); e; e = e->next()) {
    if (e->isSurface()) {
      const auto& face = static_cast<const Face&>(*e);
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

PlanModel readPlanModel(const std::string& path, Diagnostics& diagnostics) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReportError(path + ": cannot open the model for the plan view");
  in.imbue(std::locale::classic());
  EntityList model;
  if (!readModel(in, model, diagnostics)) throw ReportError(path + ": not a model file");
  PlanModel plan;
  collect(model, plan);
  if (plan.faces.empty()) throw ReportError(path + ": the model holds no face to draw");
  return plan;
}

std::optional<PlanMap> parsePlanMap(const std::string& word) {
  const std::size_t at = word.find('@');
  if (at == std::string::npos) return std::nullopt;
  PlanMap map;
  map.column = findColumn(word.substr(0, at));
  map.band = findReportBand(word.substr(at + 1));
  if (map.column < 0 || map.band < 0) return std::nullopt;
  return map;
}

std::string scaleColour(double f) {
  f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0) * static_cast<double>(Stops.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(f), Stops.size() - 2);
  const double t = f - static_cast<double>(i);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(Stops[i][0] + t * (Stops[i + 1][0] - Stops[i][0]))),
                static_cast<int>(std::lround(Stops[i][1] + t * (Stops[i + 1][1] - Stops[i][1]))),
                static_cast<int>(std::lround(Stops[i][2] + t * (Stops[i + 1][2] - Stops[i][2]))));
  return text;
}

std::string PlanView::svg(const std::string& title, const PlanModel& model, const FileReport& file,
                          const PlanMap& map) {
  std::vector<std::array<double, 3>> sources;
  for (const SourcePlacement& s : file.header.sources) {
    if (s.position) sources.push_back(*s.position);
  }
  if (sources.empty()) sources = model.sources;

  // The drawing's extent: the faces, sources and receivers together.
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  auto extend = [&](double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  for (const PlanFace& f : model.faces) {
    for (const auto& c : f.corners) extend(c[0], c[1]);
  }
  for (const auto& s : sources) extend(s[0], s[1]);
  for (const ReceiverReport& r : file.receivers) extend(r.position[0], r.position[1]);
  const double spanX = std::max(maxX - minX, 1e-3);
  const double spanY = std::max(maxY - minY, 1e-3);
  const double scale = std::min(PlanWidth / spanX, PlanHeight / spanY) * 0.94;
  const double offsetX = Left + (PlanWidth - spanX * scale) / 2;
  const double offsetY = Top + (PlanHeight - spanY * scale) / 2;
  // y grows up the page, as on a drawing.
  auto px = [&](double x) { return offsetX + (x - minX) * scale; };
  auto py = [&](double y) { return offsetY + (maxY - y) * scale; };

  const ReportColumn& column = ReportColumns[static_cast<std::size_t>(map.column)];
  std::vector<std::optional<double>> values;
  double low = INFINITY, high = -INFINITY;
  for (const ReceiverReport& r : file.receivers) {
    std::optional<double> v = columnValue(r.bands[static_cast<std::size_t>(map.band)], map.column);
    if (v && !std::isfinite(*v)) v.reset();
    if (v) {
      *v *= column.textScale;
      low = std::min(low, *v);
      high = std::max(high, *v);
    }
    values.push_back(v);
  }
  const bool anyValue = low <= high;
  // Values that read the same at the shown decimals get the same colour:
  // a scale stretched over differences below them would invent contrasts.
  const bool spread = anyValue && high - low >= std::pow(10.0, -column.decimals);
  auto fraction = [&](double v) { return spread ? (v - low) / (high - low) : 0.5; };

  const std::string unit = *column.unit ? std::string(" / ") + column.unit : std::string();
  const std::string quantity = std::string(column.name) + " at " + displayBandLabel(map.band);
  SvgDocument s(Width, Height, style());
  s.text(Left, 26, title, "title");
  s.text(Left, 48,
         "plan: the model's faces seen from above (walls dark); receivers coloured by " + quantity +
             unit,
         "caption");
  s.text(Left, 68, "sources as red triangles; " + sourcesCaption(file.header), "caption");

  // Metre ticks along the frame.
  s.rect(Left, Top, PlanWidth, PlanHeight, "class=\"frame\"");
  const double step = tickStep(std::max(spanX, spanY), 8);
  for (double x = std::ceil(minX / step) * step; x <= maxX + 1e-9; x += step) {
    s.line(px(x), Top, px(x), Top + PlanHeight, "grid");
    s.text(px(x), Top + PlanHeight + 14, tickLabel(x, step), "tick", "middle");
  }
  for (double y = std::ceil(minY / step) * step; y <= maxY + 1e-9; y += step) {
    s.line(Left, py(y), Left + PlanWidth, py(y), "grid");
    s.text(Left - 6, py(y) + 4, tickLabel(y, step), "tick", "end");
  }
  s.text(Left + PlanWidth / 2, Top + PlanHeight + 32, "x / m", "axis", "middle");
  s.text(Left - 40, Top + PlanHeight / 2, "y / m", "axis", "middle",
         "transform=\"rotate(-90 " + SvgDocument::number(Left - 40) + " " +
             SvgDocument::number(Top + PlanHeight / 2) + ")\"");

  // Floors and ceilings first, the walls over them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const PlanFace& f : model.faces) {
      if (f.upright != (pass == 1)) continue;
      std::string d;
      for (const auto& c : f.corners) {
        d += (d.empty() ? "M" : " L") + SvgDocument::number(px(c[0])) + "," +
             SvgDocument::number(py(c[1]));
      }
      s.path(d + " Z", f.upright ? "class=\"wall\"" : "class=\"face\"");
    }
  }

  for (const auto& src : sources) {
    const double x = px(src[0]), y = py(src[1]);
    std::string d = "M";
    d += SvgDocument::number(x) + "," + SvgDocument::number(y - 9);
    d += " L" + SvgDocument::number(x + 8) + "," + SvgDocument::number(y + 6);
    d += " L" + SvgDocument::number(x - 8) + "," + SvgDocument::number(y + 6) + " Z";
    s.path(d, "class=\"source\"");
  }

  for (std::size_t i = 0; i < file.receivers.size(); ++i) {
    const ReceiverReport& r = file.receivers[i];
    const double x = px(r.position[0]), y = py(r.position[1]);
    // The facing direction as a short stroke.
    const double ax = r.axis[0], ay = r.axis[1];
    const double length = std::hypot(ax, ay);
    if (length > 1e-6) {
      s.line(x, y, x + 16 * ax / length, y - 16 * ay / length, "axisline");
    }
    const std::optional<double>& v = values[i];
    if (v) {
      s.circle(x, y, 9,
               "fill=\"" + scaleColour(fraction(*v)) + "\" stroke=\"#222\" stroke-width=\"1\"");
    } else {
      s.circle(x, y, 9, "fill=\"white\" stroke=\"#888\" stroke-width=\"1.5\"");
    }
    s.text(x, y - 13, std::to_string(r.index), "label", "middle");
    s.text(x, y + 21, v ? formatFixed(*v, column.decimals) : "no value", "value", "middle");
  }

  // The colour scale, highest value at the top.
  const double barTop = Top + 20, barHeight = PlanHeight - 80;
  constexpr int Slices = 50;
  for (int i = 0; i < Slices; ++i) {
    const double f = 1.0 - (i + 0.5) / Slices;
    s.rect(BarX, barTop + barHeight * i / Slices, BarWidth, barHeight / Slices + 0.6,
           "fill=\"" + scaleColour(f) + "\"");
  }
  s.rect(BarX, barTop, BarWidth, barHeight, "class=\"frame\"");
  s.text(BarX, barTop - 8, column.name + unit, "axis");
  if (anyValue) {
    s.text(BarX + BarWidth + 6, barTop + 4, formatFixed(high, column.decimals), "tick");
    s.text(BarX + BarWidth + 6, barTop + barHeight + 4, formatFixed(low, column.decimals), "tick");
  } else {
    s.text(BarX + BarWidth + 6, barTop + barHeight / 2, "no values", "tick");
  }
  return s.finish();
}

}  // namespace veltrox
