/*
 * Reads a named file or standard input in blocks of 64 KiB, holding to limits while the data
 * arrives. OpenInput picks the stream and reports what cannot be opened; ReadBounded then collects
 * the whole text, while ForEachLine keeps just the unfinished line and passes finished ones to a
 * callback. Both tell a read error from the end of input after their loop.
 */
#include "files/input.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <istream>
#include <vector>

#include "files/error.h"

namespace trelvane {
namespace {

// Uses the largest unit that divides evenly, so the limit is stated exactly: 65536 gives "64 KiB",
// 1536 gives "1536 bytes".
std::string Size(std::size_t bytes) {
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// The stream to read `path` from: `standardInput` for "-", else `file` opened on it.
std::istream& OpenInput(std::string_view option, const std::string& path,
                        std::istream& standardInput, std::ifstream& file) {
  if (path == "-") return standardInput;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw BadInput(std::string(option) + ": cannot read " + Quote(path) + ": " + ErrnoText(errno));
  }
  // Asked before opening, because a stream may open a directory and fail only at the first read.
  if (S_ISDIR(info.st_mode)) {
    throw BadInput(std::string(option) + ": " + Quote(path) + " is a directory; name a file");
  }
  file.open(path, std::ios::binary);
  if (!file) {
    throw BadInput(std::string(option) + ": cannot read " + Quote(path) + ": " + ErrnoText(errno));
  }
  return file;
}

}  // namespace

std::string ReadBounded(std::string_view option, const std::string& path,
                        std::istream& standardInput, const ReadLimits& limits) {
  const std::string name = std::string(option) + ": " + Quote(path);
  std::ifstream file;
  std::istream* in = &OpenInput(option, path, standardInput, file);
  std::string text;
  std::vector<char> buffer(1 << 16);
  std::size_t lineLength = 0;
  while (*in) {
    in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last block is usually short: read then sets the fail bit, yet `gcount` still tells how
    // many bytes came and must be kept.
    const auto got = static_cast<std::size_t>(in->gcount());
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      // The count carries over from one block to the next, so a line split between blocks is
      // measured whole. A CR before the LF counts towards it.
      lineLength = buffer[i] == '\n' ? 0 : lineLength + 1;
      if (lineLength > limits.maxLine) {
        throw BadInput(name + " has a line longer than " + Size(limits.maxLine) +
                       ", the most accepted");
      }
    }
    // Tested before appending, so `text` never grows past `maxBytes`.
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

void ForEachLine(std::string_view option, const std::string& path, std::istream& standardInput,
                 std::size_t maxLine,
                 const std::function<void(std::string_view line, std::size_t number)>& line) {
  std::ifstream file;
  std::istream& in = OpenInput(option, path, standardInput, file);
  std::vector<char> buffer(1 << 16);
  std::string pending;
  std::size_t number = 0;
  auto handOn = [&] {
    // The CR is looked for in `pending`, not in the chunk, since CR and LF may arrive in different
    // reads.
    if (!pending.empty() && pending.back() == '\r') pending.pop_back();
    // The view points into `pending`, which is cleared next: the callback must copy what it wants
    // to keep.
    line(pending, ++number);
    pending.clear();
  };
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(in.gcount()));
    while (!chunk.empty()) {
      const auto end = chunk.find('\n');
      const std::size_t take = end == std::string_view::npos ? chunk.size() : end;
      // With `maxLine` 10, 8 bytes pending and 3 more to take, 11 is refused before it is stored.
      // Earlier lines have already been handed on by then.
      if (pending.size() + take > maxLine) {
        throw BadInput(std::string(option) + ": " + Quote(path) + " line " +
                       std::to_string(number + 1) + " is longer than " + Size(maxLine) +
                       ", the most accepted");
      }
      pending.append(chunk.substr(0, take));
      if (end == std::string_view::npos) break;
      handOn();
      chunk.remove_prefix(end + 1);
    }
  }
  if (in.bad()) {
    throw BadInput(std::string(option) + ": cannot read " + Quote(path) + ": " +
                   ErrnoText(errno != 0 ? errno : EIO));
  }
  // Input that ends with a newline leaves nothing pending, so no empty extra line is reported.
  if (!pending.empty()) handOn();
}

}  // namespace trelvane
