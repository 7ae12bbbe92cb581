// An output file that appears whole or not at all: written to a temporary file beside it and
// renamed over the target only when complete.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace trelvane {

class AtomicFile {
 public:
  // Opens the temporary file; on failure says why in `error`.
  static std::optional<AtomicFile> Create(const std::string& path, std::string& error);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary file unless committed

  bool Write(std::string_view text);
  // Flushes, closes and renames onto the target; on failure removes the temporary file.
  bool Commit(std::string& error);

  const std::string& path() const { return path_; }

 private:
  AtomicFile(std::string path, std::string tempPath, std::FILE* file)
      : path_(std::move(path)), tempPath_(std::move(tempPath)), file_(file) {}
  void Discard();

  std::string path_;
  std::string tempPath_;
  std::FILE* file_ = nullptr;
  bool writeFailed_ = false;
};

}  // namespace trelvane
