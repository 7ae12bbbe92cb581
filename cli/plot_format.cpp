#include "cli/plot_format.h"

#include "files/error.h"

namespace trelvane {

PlotFormat PlotFormatOf(const std::string& path) {
  if (path == "-") return PlotFormat::Svg;
  const auto dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : path.substr(dot);
  if (extension == ".png" || extension == ".PNG") return PlotFormat::Png;
  if (extension == ".svg" || extension == ".SVG") return PlotFormat::Svg;
  throw BadInput("--plot: " + Quote(path) +
                 " names no picture format; end it in .png or .svg (- writes SVG)");
}

}  // namespace trelvane
