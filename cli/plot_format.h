// The picture format a --plot path asks for, by its name.
#pragma once

#include <string>

namespace trelvane {

enum class PlotFormat { Png, Svg };

// .png or .svg (either case); "-" writes SVG, text for a pipe. Any other name is bad input.
PlotFormat PlotFormatOf(const std::string& path);

}  // namespace trelvane
