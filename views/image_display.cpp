/*
 * Two views paint into two kept images, a map and a chart, so each call draws over what earlier
 * calls left.
 */
#include "views/image_display.h"

#include <QFile>
#include <QPainter>
#include <cstdio>

namespace trelvane {

// Members initialise in declaration order, so mapView_ must be declared before map_, whose size it
// gives.
ImageDisplay::ImageDisplay(const Model& model)
    : mapView_(model),
      chartView_(model),
      map_(mapView_.Pixels(), mapView_.Pixels(), QImage::Format_RGB32),
      chart_(ChartWidth, ChartHeight, QImage::Format_RGB32) {
  // A new QImage's pixels are uninitialised until filled.
  map_.fill(Qt::black);
  chart_.fill(Qt::white);
}

void ImageDisplay::StrategyMap() {
  QPainter painter(&map_);
  mapView_.StrategyMap(painter);
}

void ImageDisplay::DrawMap() {
  QPainter painter(&map_);
  mapView_.DrawMap(painter);
}

void ImageDisplay::ProcessFrame() {
  QPainter painter(&chart_);
  chartView_.ProcessFrame(painter);
}

void ImageDisplay::DrawProcess(int32_t iRound) {
  QPainter painter(&chart_);
  chartView_.DrawProcess(painter, iRound);
}

const QImage& ImageDisplay::Map() {
  DrawMap();
  if (map_.width() <= MapMostPixels) return map_;
  // Kept in a member because the caller gets a reference, which the next oversized call
  // overwrites.
  shown_ =
      map_.scaled(MapMostPixels, MapMostPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return shown_;
}

}  // namespace trelvane
