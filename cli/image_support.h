// Text in pictures drawn without a screen needs the font machinery of a GUI application.
#pragma once

#include <QGuiApplication>
#include <memory>

namespace trelvane {

// A GUI application for as long as this object lives, when the process has none, on Qt's
// offscreen platform: no screen is used and the environment is left alone.
class ImageSupport {
 public:
  ImageSupport();
  ~ImageSupport();
  ImageSupport(const ImageSupport&) = delete;
  ImageSupport& operator=(const ImageSupport&) = delete;

 private:
  char name_[13] = "trelvane-cli";
  char platformFlag_[10] = "-platform";
  char platform_[10] = "offscreen";
  char* argv_[4] = {name_, platformFlag_, platform_, nullptr};
  int argc_ = 3;
  QtMessageHandler previousHandler_ = nullptr;
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace trelvane
