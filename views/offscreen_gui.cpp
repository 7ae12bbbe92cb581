/*
 * Starts an offscreen Qt application if the process has none; the destructor is defined here
 * because unique_ptr needs the complete QGuiApplication to delete it.
 */
#include "views/offscreen_gui.h"

#include <QGuiApplication>

namespace trelvane {

OffscreenGui::OffscreenGui() {
  if (QCoreApplication::instance() != nullptr) return;
  app_ = std::make_unique<QGuiApplication>(argc_, argv_.data());
}

OffscreenGui::~OffscreenGui() = default;

}  // namespace trelvane
