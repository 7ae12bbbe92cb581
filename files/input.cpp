#include "files/input.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <istream>
#include <vector>

#include "files/error.h"

namespace trelvane {
namespace {

std::string Size(std::size_t bytes) {
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string ReadBounded(std::string_view option, const std::string& path,
                        std::istream& standardInput, const ReadLimits& limits) {
  const std::string name = std::string(option) + ": " + Quote(path);
  std::ifstream file;
  std::istream* in = &standardInput;
  if (path != "-") {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      throw BadInput(std::string(option) + ": cannot read " + Quote(path) + ": " +
                     ErrnoText(errno));
    }
    if (S_ISDIR(info.st_mode)) throw BadInput(name + " is a directory; name a file");
    file.open(path, std::ios::binary);
    if (!file) {
      throw BadInput(std::string(option) + ": cannot read " + Quote(path) + ": " +
                     ErrnoText(errno));
    }
    in = &file;
  }
  std::string text;
  std::vector<char> buffer(1 << 16);
  std::size_t lineLength = 0;
  while (*in) {
    in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in->gcount());
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      lineLength = buffer[i] == '\n' ? 0 : lineLength + 1;
      if (lineLength > limits.maxLine) {
        throw BadInput(name + " has a line longer than " + Size(limits.maxLine) +
                       ", the most accepted");
      }
    }
    if (text.size() + got > limits.maxBytes) {
      throw BadInput(name + " is larger than " + Size(limits.maxBytes) + ", the most accepted");
    }
    text.append(buffer.data(), got);
  }
  if (in->bad()) {
    throw BadInput(std::string(option) + ": cannot read " + Quote(path) + ": " +
                   ErrnoText(errno != 0 ? errno : EIO));
  }
  return text;
}

}  // namespace trelvane
