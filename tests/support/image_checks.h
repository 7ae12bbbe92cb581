// Reading back pictures a test made a program or library draw.
#pragma once

#include <QColor>
#include <QImage>

namespace trelvane::testing {

// Pixels of exactly `colour` in `image`.
inline int CountColour(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      count += image.pixelColor(x, y).rgb() == colour.rgb();
  }
  return count;
}

}  // namespace trelvane::testing
