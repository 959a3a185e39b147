#include "picture/vips_call.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace trelvo {
namespace {

struct Line {
  std::string reporter;
  std::string text;
};

// libtiff adds the name it was given for our source.
std::string_view without_library_decoration(std::string_view text) {
  constexpr std::string_view label = "source input: ";
  if (text.substr(0, label.size()) == label) text.remove_prefix(label.size());
  return text;
}

// libvips writes each error as "reporter: text\n", where the reporter is an operation, a loader
// or a source (whose name is the file's path). Continuation lines of a multi-line text, such as
// libheif's error codes, carry no reporter and add nothing a user could act on.
std::vector<Line> lines_of(std::string_view raw) {
  std::vector<Line> lines;
  while (!raw.empty()) {
    const std::size_t end = raw.find('\n');
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view text = without_library_decoration(line.substr(colon + 2));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '.')) {
      text.remove_suffix(1);
    }
    if (text.empty()) continue;
    lines.push_back({std::string(line.substr(0, colon)), std::string(text)});
  }
  return lines;
}

// Lines by which an outer operation only reports that an inner one failed.
bool is_echo(const std::string& text) {
  static constexpr std::string_view ECHOES[] = {
      "unable to write to", "unable to read",    "unable to open", "unable to call",
      "bad seek to",        "libpng read error", "read error",     "unable to load"};
  return std::any_of(std::begin(ECHOES), std::end(ECHOES), [&](std::string_view echo) {
    return text.compare(0, echo.size(), echo) == 0;
  });
}

// Writers first: once a job waits to run alone, no further job starts side by side, so a run
// alone never waits for more than the jobs already running.
class Gate {
 public:
  void enter_shared() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !alone_ && waiting_alone_ == 0; });
    ++shared_;
  }
  void leave_shared() {
    std::lock_guard lock(mutex_);
    if (--shared_ == 0) changed_.notify_all();
  }
  void enter_alone() {
    std::unique_lock lock(mutex_);
    ++waiting_alone_;
    changed_.wait(lock, [this] { return !alone_ && shared_ == 0; });
    --waiting_alone_;
    alone_ = true;
  }
  void leave_alone() {
    std::lock_guard lock(mutex_);
    alone_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int shared_ = 0;
  int waiting_alone_ = 0;
  bool alone_ = false;
};

Gate& gate() {
  static Gate instance;
  return instance;
}

enum class Hold { kNone, kShared, kAlone };
thread_local Hold held = Hold::kNone;
thread_local int alone_depth = 0;

std::string take_buffer() {
  std::string raw = vips_error_buffer();
  vips_error_clear();
  return raw;
}

}  // namespace

std::string cleaned_vips_text(std::string_view raw) {
  const std::vector<Line> lines = lines_of(raw);
  const bool has_cause =
      std::any_of(lines.begin(), lines.end(), [](const Line& l) { return !is_echo(l.text); });
  std::vector<std::string> kept;
  // With nothing but echoes, the first one, from the innermost operation, says the most.
  if (!has_cause && !lines.empty()) return lines.front().text;
  for (const Line& line : lines) {
    if (has_cause && is_echo(line.text)) continue;
    if (std::find(kept.begin(), kept.end(), line.text) == kept.end()) kept.push_back(line.text);
  }
  std::string out;
  for (const std::string& text : kept) {
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out.empty() ? "the image library gave no reason" : out;
}

std::vector<std::string> vips_text_reporters(std::string_view raw) {
  std::vector<std::string> reporters;
  for (Line& line : lines_of(raw)) {
    if (std::find(reporters.begin(), reporters.end(), line.reporter) == reporters.end()) {
      reporters.push_back(std::move(line.reporter));
    }
  }
  return reporters;
}

namespace vips_detail {

AloneHold::AloneHold() {
  if (alone_depth++ > 0) return;
  gate().enter_alone();
  held = Hold::kAlone;
}

AloneHold::~AloneHold() {
  if (--alone_depth > 0) return;
  // The next job side by side starts from an empty buffer.
  vips_error_clear();
  held = Hold::kNone;
  gate().leave_alone();
}

SharedHold::SharedHold() {
  gate().enter_shared();
  held = Hold::kShared;
}

SharedHold::~SharedHold() {
  held = Hold::kNone;
  gate().leave_shared();
}

bool in_shared_job() { return held == Hold::kShared; }

bool has_errors() { return vips_error_buffer()[0] != '\0'; }

void clear_errors() { vips_error_clear(); }

void throw_if_errors() {
  if (vips_error_buffer()[0] == '\0') return;
  const std::string raw = take_buffer();
  // libheif probes past the end of its data and copes when the source refuses the seek; the
  // refusal is all that such a probe leaves behind.
  const std::vector<Line> lines = lines_of(raw);
  if (std::all_of(lines.begin(), lines.end(),
                  [](const Line& l) { return l.text.compare(0, 11, "bad seek to") == 0; })) {
    return;
  }
  throw VipsFailure(cleaned_vips_text(raw), vips_text_reporters(raw));
}

void throw_for(const vips::VError& error) {
  // VError copies the buffer when it is made; the buffer may have gained lines since.
  std::string raw = take_buffer();
  if (raw.empty()) raw = error.what();
  throw VipsFailure(cleaned_vips_text(raw), vips_text_reporters(raw));
}

}  // namespace vips_detail

VipsFileScope::VipsFileScope() {
  const vips_detail::AloneHold alone;
  vips_error_clear();
}

VipsFileScope::~VipsFileScope() {
  {
    const vips_detail::AloneHold alone;
    vips_error_clear();
  }
  vips_thread_shutdown();
}

}  // namespace trelvo
