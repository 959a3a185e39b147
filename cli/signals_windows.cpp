/*
 * Implements the stop events with a console control handler and a locked queue. The system runs
 * the handler on its own thread, which pushes an event; wait() pops one at a time on the main
 * thread, and wake() pushes into the same queue. The handler reaches the queue through a global
 * pointer, so one StopSignals can be active at a time.
 */
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "cli/signals.h"
#include "cli/windows_text.h"

namespace trelvo::cli {
namespace {

// The console calls its control handlers on a thread of its own, so a locked queue will do.
struct EventQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<SignalEvent> events;

  void push(SignalEvent event) {
    {
      const std::lock_guard lock(mutex);
      events.push_back(event);
    }
    arrived.notify_one();
  }
};

EventQueue* active_queue = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  // FALSE passes the event on to the next handler in the process, in the end the default one.
  if (active_queue == nullptr) return FALSE;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      active_queue->push(SignalEvent::interrupt);
      // TRUE marks the event as handled, so the default handler does not end the process.
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      active_queue->push(SignalEvent::terminate);
      // Returning ends the process; the main loop has a few seconds to end the workers.
      ::Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

struct StopSignals::Handlers {
  EventQueue queue;
};

StopSignals::StopSignals() : handlers_(std::make_unique<Handlers>()) {
  // Set before registration because an event may arrive at once, and taken back if registration
  // fails.
  active_queue = &handlers_->queue;
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    active_queue = nullptr;
    throw std::runtime_error("cannot watch for Ctrl+C: " + last_error_text());
  }
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  active_queue = nullptr;
}

SignalEvent StopSignals::wait(std::chrono::milliseconds timeout) {
  EventQueue& queue = handlers_->queue;
  std::unique_lock lock(queue.mutex);
  // The predicate is tested under the lock before any waiting, so an event pushed earlier is
  // returned at once and a spurious wake-up is not taken for one.
  if (!queue.arrived.wait_for(lock, timeout, [&] { return !queue.events.empty(); })) {
    return SignalEvent::none;
  }
  const SignalEvent event = queue.events.front();
  queue.events.pop_front();
  return event;
}

void StopSignals::wake() { handlers_->queue.push(SignalEvent::wake); }

// Empty, but it must be complete here for the unique_ptr's destructor to compile; mask_ itself
// stays null.
struct WorkerInterruptShield::Mask {};

WorkerInterruptShield::WorkerInterruptShield() = default;
WorkerInterruptShield::~WorkerInterruptShield() = default;

}  // namespace trelvo::cli
