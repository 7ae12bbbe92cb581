/*
 * Composes a video frame from a map picture, a black strip and a line of text, and flattens
 * pictures to packed RGB bytes. Both functions work on copies and leave the picture they are given
 * unchanged.
 */
#include "views/movie_frame.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace trelvane {
namespace {

QString Share(int32_t cells, int32_t total) {
  return QString::number(total > 0 ? 100.0 * cells / total : 0.0, 'f', 1) + " %";
}

}  // namespace

QImage MovieFrame(const QImage& map, int32_t round, const std::array<int32_t, 2>& groups) {
  // Division rounded up: a map 80 pixels wide gives 399 / 80 = 4 and becomes 320 wide, while one
  // of 400 gives 1 and stays as it is.
  const int factor = std::max(1, (MovieLeastPixels + map.width() - 1) / map.width());
  const QImage shown = factor == 1 ? map : map.scaled(map.width() * factor, map.height() * factor);
  QFont font("DejaVu Sans");
  font.setPixelSize(std::max(12, shown.width() / 32));
  const int caption = font.pixelSize() * 2;
  const int width = shown.width() + shown.width() % 2;
  // The remainder adds one black row when the sum is odd: 343 + 24 = 367 becomes 368.
  const int height = shown.height() + caption + (shown.height() + caption) % 2;
  QImage frame(width, height, QImage::Format_RGB32);
  frame.fill(Qt::black);
  QPainter painter(&frame);
  painter.drawImage(0, 0, shown);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const int32_t total = groups[0] + groups[1];
  const QString text = QString("round %1   group 1: %2   group 2: %3")
                           .arg(round)
                           .arg(Share(groups[0], total), Share(groups[1], total));
  painter.drawText(QRect(0, shown.height(), width, height - shown.height()), Qt::AlignCenter, text);
  return frame;
}

std::vector<uint8_t> RgbBytes(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const auto row = static_cast<std::size_t>(rgb.width()) * 3;
  std::vector<uint8_t> bytes(row * static_cast<std::size_t>(rgb.height()));
  // Copied row by row because QImage pads its scan lines to multiples of 4 bytes, which the packed
  // result must not contain.
  for (int y = 0; y < rgb.height(); ++y)
    std::memcpy(bytes.data() + row * static_cast<std::size_t>(y), rgb.constScanLine(y), row);
  return bytes;
}

}  // namespace trelvane
