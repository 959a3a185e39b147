/*
 * Picks entries of environ by name against fixed lists, then appends the caller's own entries,
 * which do not pass through those lists.
 */
#include "platform/sandbox_environment.h"

#include <algorithm>
#include <iterator>

#include "platform/sandbox.h"
#include "platform/sanitizer_build.h"

extern char** environ;

namespace trelvo {
namespace {

constexpr std::string_view NAMES[] = {"LANG",   "LANGUAGE", "PATH",
                                      "TMPDIR", "HOME",     NO_SANDBOX_VARIABLE};
constexpr std::string_view PREFIXES[] = {"LC_", "FONTCONFIG_"};
constexpr std::string_view SANITIZER_NAMES[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                                "TSAN_OPTIONS"};

// Without a '=', find() gives npos and the whole entry counts as the name. The view points into
// the entry's own text.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool is_one_of(std::string_view name, const std::string_view* first, const std::string_view* last) {
  return std::find(first, last, name) != last;
}

}  // namespace

// LC_ALL passes by its prefix, while PATH_X matches nothing, since NAMES are compared whole.
bool reaches_worker(std::string_view name) {
  if (is_one_of(name, std::begin(NAMES), std::end(NAMES))) return true;
  if (std::any_of(std::begin(PREFIXES), std::end(PREFIXES),
                  [&](std::string_view prefix) { return name.starts_with(prefix); })) {
    return true;
  }
  return SANITIZER_BUILD && is_one_of(name, std::begin(SANITIZER_NAMES), std::end(SANITIZER_NAMES));
}

std::vector<std::string> worker_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  // environ itself may be null, after clearenv() for one.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view name = name_of(*entry);
    // Leaving out the inherited entry keeps a changed name from standing twice, with the old value
    // first for getenv() to find.
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& c) { return name_of(c) == name; });
    if (!changed && reaches_worker(name)) out.emplace_back(*entry);
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

}  // namespace trelvo
