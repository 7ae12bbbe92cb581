/*
 * Settles a picture's format from the end of its path alone, without touching the file. Both
 * public functions ask the same lookup and differ in which formats they accept and which option
 * their message names.
 */
#include "cli/plot_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "files/error.h"

namespace trelvane {
namespace {

// Every picture format by the end of a file's name.
constexpr std::array<std::pair<std::string_view, FigureFormat>, 3> kExtensions{
    {{".png", FigureFormat::Png}, {".svg", FigureFormat::Svg}, {".pdf", FigureFormat::Pdf}}};

std::optional<FigureFormat> FormatNamed(const std::string& path) {
  if (path == "-") return FigureFormat::Svg;
  const auto dot = path.rfind('.');
  // The text from the last dot on, in lower case: "fig.PNG" gives ".png". In "a.b/fig" it is
  // ".b/fig", which matches nothing, and a path without a dot gives an empty extension.
  std::string extension = dot == std::string::npos ? "" : path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, format] : kExtensions) {
    if (extension == name) return format;
  }
  return std::nullopt;
}

}  // namespace

PlotFormat PlotFormatOf(const std::string& path) {
  // PDF is found by the lookup but not taken here, so it ends in the same error as an unknown
  // name.
  const auto format = FormatNamed(path);
  if (format == FigureFormat::Png) return PlotFormat::Png;
  if (format == FigureFormat::Svg) return PlotFormat::Svg;
  throw BadInput("--plot: " + Quote(path) +
                 " names no picture format; end it in .png or .svg (- writes SVG)");
}

FigureFormat FigureFormatOf(std::string_view option, const std::string& path) {
  const auto format = FormatNamed(path);
  if (!format) {
    throw BadInput(std::string(option) + ": " + Quote(path) +
                   " names no picture format; end it in .png, .svg or .pdf (- writes SVG)");
  }
  return *format;
}

}  // namespace trelvane
