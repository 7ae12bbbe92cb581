#include "app/input_boundary.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QInputEvent>
#include <QWidget>
#include <memory>

namespace trelvane {
namespace {

xcb_connection_t* X11Connection() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

InputBoundary::InputBoundary(QWidget* window) : window_(window) {
  QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
}

InputBoundary::~InputBoundary() {
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    dispatcher->removeNativeEventFilter(this);
}

bool InputBoundary::Mark() {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return false;
  if (atom_ == 0) {
    static constexpr char kName[] = "_TRELVANE_INPUT_BOUNDARY";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName),
                              nullptr),
        &std::free);
    if (!reply) return false;
    atom_ = reply->atom;
  }
  windowId_ = static_cast<uint32_t>(window_->winId());
  // Appending nothing to a property changes nothing, but the server answers with a property
  // event that carries its clock, queued behind every input event given before it.
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, windowId_, atom_, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  xcb_flush(connection);
  state_ = State::Awaiting;
  return true;
}

bool InputBoundary::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (state_ != State::Awaiting || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
  if (property->window != windowId_ || property->atom != atom_) return false;
  time_ = property->time;
  state_ = State::Known;
  return true;
}

bool InputBoundary::GivenBefore(const QEvent* event) {
  switch (state_) {
    case State::None:
      return false;
    case State::Awaiting:
      // The mark has not come back yet, so everything the window system sent so far precedes it.
      return true;
    case State::Known:
      break;
  }
  if (!event->isInputEvent()) return false;
  const auto stamp = static_cast<uint32_t>(static_cast<const QInputEvent*>(event)->timestamp());
  // The clock wraps after 49 days: compare by the signed difference, shortly after the mark.
  if (static_cast<int32_t>(stamp - time_) < 0) return true;
  state_ = State::None;
  return false;
}

}  // namespace trelvane
