/*
 * Filters a window's events and drops a close event when the caller's check returns false, leaving
 * other events alone.
 */
#include "app/close_guard.h"

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace trelvo {
namespace {

class CloseGuard final : public QObject {
 public:
  CloseGuard(QWidget* window, std::function<bool()> may_close)
      : QObject(window), may_close_(std::move(may_close)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close || may_close_()) return false;
    // Returning true only stops delivery; without ignore() the event would still count as accepted
    // and the window would close.
    event->ignore();
    return true;
  }

 private:
  std::function<bool()> may_close_;
};

}  // namespace

void guard_close(QWidget* window, std::function<bool()> may_close) {
  window->installEventFilter(new CloseGuard(window, std::move(may_close)));
}

}  // namespace trelvo
