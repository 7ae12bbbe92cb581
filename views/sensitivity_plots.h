// Pictures of a sensitivity analysis: Morris's mu*-sigma plane with a labelled point per factor,
// and bars of indices (S1 and ST, or partial rank correlations) with their intervals. They take
// plain numbers, and draw into any paint device; `Picture` (plot_kit.h) writes them.
#pragma once

#include <QPainter>
#include <QSize>
#include <string>
#include <vector>

#include "views/plot_kit.h"

namespace trelvane {

struct MorrisPoint {
  std::string name;
  double muStar = 0.0;
  double sigma = 0.0;
  double lo = 0.0;  // the interval on mu*
  double hi = 0.0;
};

class MorrisFigure {
 public:
  MorrisFigure(std::string title, std::vector<MorrisPoint> points)
      : title_(std::move(title)), points_(std::move(points)) {}
  QSize Size() const { return {760, 560}; }
  void Draw(QPainter& painter) const;

 private:
  std::string title_;
  std::vector<MorrisPoint> points_;
};

struct BarValue {
  double value = 0.0;
  double lo = 0.0;
  double hi = 0.0;
};
struct BarGroup {
  std::string name;
  std::vector<BarValue> values;  // one per series
};

class BarFigure {
 public:
  // `series` names the bars of each group ("S1", "ST"); the scale spans 0 to 1 at least, and
  // every value and interval.
  BarFigure(std::string title, std::vector<std::string> series, std::vector<BarGroup> groups)
      : title_(std::move(title)), series_(std::move(series)), groups_(std::move(groups)) {}
  QSize Size() const;
  void Draw(QPainter& painter) const;

 private:
  std::string title_;
  std::vector<std::string> series_;
  std::vector<BarGroup> groups_;
};

}  // namespace trelvane
