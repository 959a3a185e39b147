#include "picture/library_messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include <glib.h>
#include <tiffio.h>
#include <vips/vips.h>

namespace trelvo {
namespace {

// A damaged file can log a warning for every row; the first few say what is wrong.
constexpr std::size_t KEPT_TEXTS = 4;
constexpr std::size_t KEPT_CHARACTERS = 300;

class Gathered {
 public:
  void add(std::string text) {
    const std::lock_guard lock(mutex_);
    if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return;
    if (texts_.size() < KEPT_TEXTS) {
      texts_.push_back(std::move(text));
    } else {
      ++left_out_;
    }
  }

  void forget(const std::string& text) {
    const std::lock_guard lock(mutex_);
    texts_.erase(std::remove(texts_.begin(), texts_.end(), text), texts_.end());
  }

  std::string take() {
    const std::lock_guard lock(mutex_);
    std::string line;
    for (const std::string& text : texts_) {
      if (!line.empty()) line += "; ";
      line += text;
    }
    if (left_out_ > 0) line += " (and " + std::to_string(left_out_) + " more)";
    texts_.clear();
    left_out_ = 0;
    return line;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::size_t left_out_ = 0;
};

Gathered& gathered() {
  static Gathered instance;
  return instance;
}

// One line of at most KEPT_CHARACTERS, without the full stop and line breaks a log message ends
// with.
std::string one_line(std::string_view message) {
  std::string text;
  for (const char c : message.substr(0, KEPT_CHARACTERS)) {
    if (c == '\n' || c == '\r') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

thread_local bool echo_follows = false;

// libvips' JPEG reader ends a read that had warnings by counting them and then repeating its error
// buffer, where the warnings already are and fail the picture; its tile cache names each tile
// whose pixels failed, a failure that is in the buffer too. Neither says anything new.
bool is_vips_echo(std::string_view text) {
  if (echo_follows) {
    echo_follows = false;
    return true;
  }
  if (text.starts_with("read gave ") && text.ends_with(" warnings")) {
    echo_follows = true;
    return true;
  }
  return text.starts_with("error in tile ");
}

void on_glib_message(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if ((level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0 || message == nullptr) return;
  std::string text = one_line(message);
  const bool vips = domain != nullptr && std::string_view(domain) == "VIPS";
  if (text.empty() || (vips && is_vips_echo(text))) return;
  // libvips' own domain says nothing a user could act on; another one names the library.
  if (domain != nullptr && !vips) text = domain + (": " + text);
  gathered().add(std::move(text));
}

// Warnings about parts that no copy keeps: tags libtiff does not know, their order, and the ends
// of text tags.
bool is_harmless_tiff_warning(std::string_view text) {
  static constexpr std::string_view HARMLESS[] = {"Unknown field with tag",
                                                  "Invalid TIFF directory; tags are not sorted",
                                                  "ASCII value for tag"};
  return std::any_of(std::begin(HARMLESS), std::end(HARMLESS), [&](std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
  });
}

// libtiff says, as warnings, that it read past faults of a file by guessing (a strip's length, a
// missing tag): the pixels that follow are a guess too. The reporter's name marks the text as the
// TIFF decoder's. libvips installs its plain handler again whenever it reads or writes a TIFF, so
// this one is the extended handler, which libtiff calls after the plain one has put the same text
// in GLib's log.
void on_tiff_warning(thandle_t, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  gathered().forget(one_line(text));
  if (is_harmless_tiff_warning(text)) return;
  vips_error("TIFFWarning", "%s", text);
}

}  // namespace

void capture_library_messages() {
  g_log_set_default_handler(on_glib_message, nullptr);
  TIFFSetWarningHandlerExt(on_tiff_warning);
}

std::string take_library_messages() { return gathered().take(); }

void add_library_message(std::string_view message) {
  std::string text = one_line(message);
  if (!text.empty()) gathered().add(std::move(text));
}

}  // namespace trelvo
