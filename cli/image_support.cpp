#include "cli/image_support.h"

namespace trelvane {

ImageSupport::ImageSupport() {
  if (QCoreApplication::instance() != nullptr) return;
  // Qt's notes about the environment are no business of a command-line run; a picture that
  // cannot be written is reported by its caller.
  previousHandler_ =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  app_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

ImageSupport::~ImageSupport() {
  if (!app_) return;
  app_.reset();
  qInstallMessageHandler(previousHandler_);
}

}  // namespace trelvane
