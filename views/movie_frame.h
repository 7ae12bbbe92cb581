// A frame of a run's movie: the map as the window draws it, above a caption with the round and
// the shares of the two groups; and pictures as plain RGB bytes, for encoders that know no Qt.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

namespace trelvane {

// The narrowest frame: maps of small grids are scaled up by whole factors (squares stay sharp)
// until the caption fits beside nothing.
inline constexpr int MovieLeastPixels = 320;

// `map` (as ImageDisplay::Map gives it) scaled up to at least MovieLeastPixels wide when small,
// over a black strip captioned "round R   group 1: a %   group 2: b %" from the cells in each
// group, `groups`; both sides even.
QImage MovieFrame(const QImage& map, int32_t round, const std::array<int32_t, 2>& groups);

// The pixels of `image`, row by row from the top, 3 bytes (red, green, blue) each.
std::vector<uint8_t> RgbBytes(const QImage& image);

}  // namespace trelvane
