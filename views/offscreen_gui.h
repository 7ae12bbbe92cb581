// What drawing text into images needs from Qt where there is no screen: a GUI application on
// Qt's offscreen platform, chosen by its command-line option rather than by the environment.
// A program that draws pictures without a window makes one in main(), before anything draws,
// and keeps it for as long as it draws; drawing into images may then go on in any thread.
#pragma once

#include <array>
#include <memory>

class QGuiApplication;

namespace trelvane {

class OffscreenGui {
 public:
  // Makes the application unless the process has one already (a window, or a test's).
  OffscreenGui();
  ~OffscreenGui();
  OffscreenGui(const OffscreenGui&) = delete;
  OffscreenGui& operator=(const OffscreenGui&) = delete;

 private:
  // Qt keeps the arguments for the application's lifetime and may reorder them.
  char name_[9] = "trelvane";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  int argc_ = 3;
  std::array<char*, 4> argv_{name_, option_, platform_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace trelvane
