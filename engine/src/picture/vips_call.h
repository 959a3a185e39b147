// The one boundary between the engine and libvips: vips_call() runs libvips work and turns any
// failure into ImageError with one cleaned line of libvips' own words, and VipsFileScope brackets
// the work of one file on one thread.
//
// libvips keeps a single error buffer for the whole process and never clears it, and a tile that
// fails in one of its worker threads leaves its text there while the operation that pulled the
// pixels may still return normally. So each call starts from an empty buffer, and text left in
// it when the work returns counts as a failure as much as an exception does.
//
// Pictures of one document may be re-encoded side by side (vips_job). Jobs that share the one
// buffer could empty it under each other or read each other's text, so inside a job the buffer
// is never cleared, and any text in it, or any failure, sends that job to run again alone: its
// outcome, message included, is then the one a run on a single thread gives. A vips_call outside
// a job holds libvips alone while it runs.
#ifndef TRELVO_ENGINE_VIPS_CALL_H_
#define TRELVO_ENGINE_VIPS_CALL_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <vips/vips8>

namespace trelvo {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that libvips reported, with the names of the parts of libvips that reported it (its
// operations, loaders and sources), so that a caller can tell a decoder's failure from others.
class VipsFailure : public ImageError {
 public:
  VipsFailure(const std::string& message, std::vector<std::string> reporters)
      : ImageError(message), reporters_(std::move(reporters)) {}
  const std::vector<std::string>& reporters() const { return reporters_; }

 private:
  std::vector<std::string> reporters_;
};

// libvips' error text as one line: the operation names that prefix its lines and the lines that
// only say an outer operation failed too ("unable to write to target") are dropped, repeated
// lines are kept once, and what is left is joined with "; ".
std::string cleaned_vips_text(std::string_view raw);

// The names that begin the lines of libvips' error text, each once, in order.
std::vector<std::string> vips_text_reporters(std::string_view raw);

namespace vips_detail {

// Thrown inside a job when libvips reported anything while it ran; vips_job catches it and runs
// the job alone. Not an exception type of its own so that no handler for failures takes it.
struct RunAlone {};

// Holds libvips' error buffer for the calling thread alone until destroyed, waiting for the jobs
// that run side by side to end first. A thread that already holds it alone holds it again.
class AloneHold {
 public:
  AloneHold();
  AloneHold(const AloneHold&) = delete;
  AloneHold& operator=(const AloneHold&) = delete;
  ~AloneHold();
};

// Holds the buffer together with other jobs until destroyed.
class SharedHold {
 public:
  SharedHold();
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  ~SharedHold();
};

// Whether the calling thread runs a job side by side with others.
bool in_shared_job();
bool has_errors();

void clear_errors();
// Throws VipsFailure when libvips left text in its buffer.
void throw_if_errors();
[[noreturn]] void throw_for(const vips::VError& error);

}  // namespace vips_detail

// Runs work() with libvips' error buffer emptied first. A vips::VError, or text that libvips left
// in the buffer although work() returned, becomes VipsFailure.
template <class F>
auto vips_call(F&& work) -> std::invoke_result_t<F&> {
  if (vips_detail::in_shared_job()) {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work();
        if (vips_detail::has_errors()) throw vips_detail::RunAlone{};
        return;
      } else {
        auto result = work();
        if (vips_detail::has_errors()) throw vips_detail::RunAlone{};
        return result;
      }
    } catch (const vips::VError&) {
      throw vips_detail::RunAlone{};
    }
  }
  const vips_detail::AloneHold alone;
  vips_detail::clear_errors();
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      work();
      vips_detail::throw_if_errors();
    } else {
      auto result = work();
      vips_detail::throw_if_errors();
      return result;
    }
  } catch (const vips::VError& e) {
    vips_detail::throw_for(e);
  }
}

// Runs job(), one of several that may run side by side on other threads, and returns what it
// returns or throws what it throws. When libvips reported anything while it ran, its own failure
// or another job's, the job runs again, alone, as it would on a single thread.
template <class F>
auto vips_job(F&& job) -> std::invoke_result_t<F&> {
  {
    const vips_detail::SharedHold shared;
    try {
      return job();
    } catch (const vips_detail::RunAlone&) {
    } catch (const vips::VError&) {
    }
  }
  const vips_detail::AloneHold alone;
  vips_detail::clear_errors();
  return job();
}

// Brackets one file's work on the calling thread: the error buffer starts empty, and at the end
// libvips' per-thread state of this thread is released (vips_thread_shutdown).
class VipsFileScope {
 public:
  VipsFileScope();
  VipsFileScope(const VipsFileScope&) = delete;
  VipsFileScope& operator=(const VipsFileScope&) = delete;
  ~VipsFileScope();
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_VIPS_CALL_H_
