// Tells the input given before a moment (the end of a run) from the input given after it. A run
// holds the window's thread, so what was given meanwhile waits in the queue behind the end of the
// run, mixed with what comes after; the window system's own order and clock tell them apart.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>

class QEvent;
class QWidget;

namespace trelvane {

class InputBoundary final : public QAbstractNativeEventFilter {
 public:
  explicit InputBoundary(QWidget* window);
  ~InputBoundary() override;
  InputBoundary(const InputBoundary&) = delete;
  InputBoundary& operator=(const InputBoundary&) = delete;

  // Marks the present moment. False where the window system cannot mark it (not X11).
  bool Mark();
  // Whether an input event was given before the last mark. Events come in the order they were
  // given, so the first one given after the mark ends the question until the next mark.
  bool GivenBefore(const QEvent* event);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  enum class State { None, Awaiting, Known };

  QWidget* window_;
  uint32_t atom_ = 0;
  uint32_t windowId_ = 0;
  State state_ = State::None;
  uint32_t time_ = 0;  // the window system's clock at the mark, in milliseconds
};

}  // namespace trelvane
