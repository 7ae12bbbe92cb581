// A chart of a summary's cells, in the manner of a grammar of graphics: a value (any numeric
// result) along y against an option along x, series coloured by another option, small multiples
// (facets) over others, wrapped into a grid a page wide. Lines carry their intervals as ribbons,
// points and bars as error bars; a heatmap colours its tiles on a sequential scale fitted to the
// data; histograms, ECDFs and violins show the runs' own values. Every chart ends in a caption
// line: what was held fixed, the runs per cell, the program's version.
#pragma once

#include <QPainter>
#include <QSize>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "views/plot_kit.h"

namespace trelvane {

enum class ChartKind { Line, Point, Bar, Heatmap, Hist, Ecdf, Violin };

// One cell of the chart: where it goes and what it shows.
struct ChartDatum {
  std::string facet;   // its panel, among ChartInput::facets; "" when there is one panel
  std::string colour;  // its series (a heatmap's row), among ChartInput::colour; "" for one
  std::string x;       // its place along x, among ChartInput::x (not for hist and ecdf)
  double y = 0.0;      // the value of line, point, bar and heatmap
  std::optional<double> lo, hi;  // its interval, where there is one
  std::vector<double> samples;   // the runs' values: hist, ecdf, violin
};

// The levels of one grouping in their order; numeric ones carry their values and are placed by
// them, categorical ones are evenly spaced.
struct ChartLevels {
  std::string title;
  std::vector<std::string> names;
  std::vector<double> values;  // one per name, or empty: categorical
};

struct ChartInput {
  ChartKind kind = ChartKind::Line;
  std::string title;
  std::string caption;
  std::string valueTitle;  // the values' axis (x of hist and ecdf), a heatmap's scale
  ChartLevels x;
  ChartLevels colour;  // a heatmap's rows
  std::vector<std::string> facets;
  bool logX = false;                               // numeric x on a log scale (values > 0)
  std::optional<std::pair<double, double>> range;  // of the values; none: fitted to the data
  bool freeScales = false;                         // each panel's value axis fitted to its own data
  std::vector<ChartDatum> data;
};

class ChartFigure {
 public:
  explicit ChartFigure(ChartInput input);
  QSize Size() const { return size_; }
  void Draw(QPainter& painter) const;

  // Where the panels lie, and where a value of x falls in panel `p` (for tests and readers).
  std::size_t Panels() const;
  QRectF PlotArea(std::size_t p) const;
  double XPixel(std::size_t p, double value) const;

 private:
  struct Range {
    double lo = 0.0, hi = 1.0;
  };
  void Layout();
  Range ValueRange(const std::string& facet) const;
  double XPosition(const std::string& name) const;  // in x's units (log10 when log)
  Range XSpan() const;
  double SlotWidth(const QRectF& area) const;  // pixels between neighbouring x levels
  std::size_t ColourOf(const std::string& name) const;
  std::vector<double> Bins(const std::vector<double>& samples) const;  // each bin's share

  void DrawLegend(QPainter& painter) const;
  void DrawPanel(QPainter& painter, std::size_t p) const;
  void DrawValueAxis(QPainter& painter, const QRectF& area, double lo, double hi, double step,
                     bool vertical) const;
  void DrawXAxis(QPainter& painter, const QRectF& area) const;
  void DrawLines(QPainter& painter, const std::vector<const ChartDatum*>& data, const QRectF& area,
                 const Axis& y) const;
  void DrawPoints(QPainter& painter, const std::vector<const ChartDatum*>& data, const QRectF& area,
                  const Axis& y) const;
  void DrawBars(QPainter& painter, const std::vector<const ChartDatum*>& data, const QRectF& area,
                const Axis& y) const;
  void DrawHeatmap(QPainter& painter, const std::vector<const ChartDatum*>& data,
                   const QRectF& area) const;
  void DrawHistogram(QPainter& painter, const std::vector<const ChartDatum*>& data,
                     const QRectF& area, const Axis& x, const Axis& y) const;
  void DrawEcdf(QPainter& painter, const std::vector<const ChartDatum*>& data, const QRectF& area,
                const Axis& x) const;
  void DrawViolins(QPainter& painter, const std::vector<const ChartDatum*>& data,
                   const QRectF& area, const Axis& y) const;

  ChartInput in_;
  QSize size_;
  int titleHeight_ = 0, legendHeight_ = 0, captionHeight_ = 0;
  int columns_ = 1, rows_ = 1;
  double panelWidth_ = 0.0, panelHeight_ = 0.0;
  double plotLeft_ = 0.0;  // within a panel: tick labels (a heatmap's row names)
  Range shared_;           // the value range shared by the panels
  double binWidth_ = 0.0;  // a histogram's bins, from binOrigin_ on
  double binOrigin_ = 0.0;
};

}  // namespace trelvane
