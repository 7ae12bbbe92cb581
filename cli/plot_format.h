// The picture format an output path asks for, by its name.
#pragma once

#include <string>
#include <string_view>

namespace trelvane {

enum class PlotFormat { Png, Svg };

// .png or .svg (either case); "-" writes SVG, text for a pipe. Any other name is bad input.
PlotFormat PlotFormatOf(const std::string& path);

// The format of a figure `option` writes to `path`: .png, .svg or .pdf (either case); "-" writes
// SVG. Any other name is bad input naming `option`.
enum class FigureFormat { Png, Svg, Pdf };
FigureFormat FigureFormatOf(std::string_view option, const std::string& path);

}  // namespace trelvane
