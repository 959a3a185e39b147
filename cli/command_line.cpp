/*
 * Turns the words after the program's name into a CommandLine, or throws UsageError at the first
 * thing it cannot accept. parse_command_line walks the words in order, looks each option up in the
 * OPTIONS table and passes its key and text to apply, which stores the result. Numbers pass
 * through a checker for their kind, which refuses a bad value before it is narrowed or stored.
 * Help and version end the walk at once, so the checks after the loop do not run for them.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trelvo/engine/settings.h"

namespace trelvo::cli {
namespace {

enum class Key {
  quality,
  max_size,
  jobs,
  json,
  quiet,
  verbose,
  never_larger,
  keep_dates,
  target_size,
  skip_existing,
  files_from,
  null,
  output,
  strip_private,
  keep_metadata,
  fit_dpi,
  deep,
  convert_photos,
  help,
  version
};

// takes_value decides whether the parser consumes text for the option. apply sees the key and not
// the entry, so a new key needs a case there as well.
struct OptionSpec {
  std::string_view long_name;
  char short_name;  // '\0' when there is none
  bool takes_value;
  Key key;
};

// A new long name can make a short form ambiguous that worked before: "--q" fits both quality and
// quiet, while "--qual" fits one.
constexpr auto OPTIONS = std::to_array<OptionSpec>({
    {"quality", 'q', true, Key::quality},
    {"max-size", 'm', true, Key::max_size},
    {"jobs", 'j', true, Key::jobs},
    {"json", '\0', false, Key::json},
    {"quiet", '\0', false, Key::quiet},
    {"verbose", 'v', false, Key::verbose},
    {"never-larger", '\0', false, Key::never_larger},
    {"keep-dates", '\0', false, Key::keep_dates},
    {"target-size", '\0', true, Key::target_size},
    {"skip-existing", '\0', false, Key::skip_existing},
    {"files-from", '\0', true, Key::files_from},
    {"null", '0', false, Key::null},
    {"output", 'o', true, Key::output},
    {"strip-private", '\0', false, Key::strip_private},
    {"keep-metadata", '\0', false, Key::keep_metadata},
    {"fit-dpi", '\0', true, Key::fit_dpi},
    {"deep", '\0', false, Key::deep},
    {"convert-photos", '\0', false, Key::convert_photos},
    {"help", 'h', false, Key::help},
    {"version", 'V', false, Key::version},
});

constexpr int MAX_JOBS = 256;

// "0 (no limit), 1024, 1280 and 1920".
std::string max_size_choices() {
  std::string text;
  const auto& sizes = SETTINGS_LIMITS.max_sizes;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) text += i + 1 == sizes.size() ? " and " : ", ";
    text += sizes[i] == 0 ? "0 (no limit)" : std::to_string(sizes[i]);
  }
  return text;
}

// Digits only: no sign, no space, no base prefix.
std::optional<long long> whole_number(std::string_view text) {
  // Twelve digits always fit a long long, so from_chars below cannot overflow and its result needs
  // no check.
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

int quality_value(std::string_view text) {
  const auto value = whole_number(text);
  const SettingsLimits& limits = SETTINGS_LIMITS;
  // The range is tested before the cast to int: 4294967376 is refused here, where casting first
  // could have turned it into 80.
  if (!value || *value < limits.least_quality || *value > limits.most_quality) {
    throw UsageError("invalid quality '" + std::string(text) + "': a whole number from " +
                     std::to_string(limits.least_quality) + " to " +
                     std::to_string(limits.most_quality) + " is expected");
  }
  return static_cast<int>(*value);
}

int max_size_value(std::string_view text) {
  const auto value = whole_number(text);
  const auto& sizes = SETTINGS_LIMITS.max_sizes;
  if (!value || std::find(sizes.begin(), sizes.end(), *value) == sizes.end()) {
    throw UsageError("invalid max size '" + std::string(text) + "': allowed values are " +
                     max_size_choices());
  }
  return static_cast<int>(*value);
}

int jobs_value(std::string_view text) {
  const auto value = whole_number(text);
  // An upper bound is enough, since whole_number accepts no sign; 0 passes and leaves the choice
  // to the batch.
  if (!value || *value > MAX_JOBS) {
    throw UsageError("invalid number of jobs '" + std::string(text) +
                     "': a whole number from 1 to " + std::to_string(MAX_JOBS) +
                     " is expected, or 0 to choose automatically");
  }
  return static_cast<int>(*value);
}

int fit_dpi_value(std::string_view text) {
  const auto value = whole_number(text);
  const SettingsLimits& limits = SETTINGS_LIMITS;
  // 0 lies outside the range but is let through, because it turns the fitting off.
  if (!value || (*value != 0 && (*value < limits.least_fit_dpi || *value > limits.most_fit_dpi))) {
    throw UsageError("invalid resolution '" + std::string(text) +
                     "': a whole number of pixels per inch from " +
                     std::to_string(limits.least_fit_dpi) + " to " +
                     std::to_string(limits.most_fit_dpi) + " is expected, or 0 for none");
  }
  return static_cast<int>(*value);
}

// Bytes, or with K, M or G (of 1024), either case, optionally followed by B: "500K", "10MB".
std::uint64_t target_size_value(std::string_view text) {
  // Never returns; the declared result type lets the checks below write "return refuse()".
  const auto refuse = [&]() -> std::uint64_t {
    throw UsageError("invalid target size '" + std::string(text) +
                     "': a size above 0 is expected, in bytes or with K, M or G, such as 500K "
                     "or 10M");
  };
  std::string_view digits = text;
  // The B goes first, so that "10MB" and "10M" both end in the unit letter and "500B" is plain
  // bytes. A lone "B" leaves no digits, which whole_number refuses.
  if (!digits.empty() && (digits.back() == 'B' || digits.back() == 'b')) digits.remove_suffix(1);
  int shift = 0;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
  }
  if (shift > 0) digits.remove_suffix(1);
  const auto value = whole_number(digits);
  if (!value || *value == 0) return refuse();
  const auto bytes = static_cast<std::uint64_t>(*value);
  // Comparing with the maximum shifted right finds an overflow before the shift can lose bits:
  // with G the largest number accepted is 17179869183. For "500K" the result is 500 << 10 =
  // 512000.
  if (bytes > (UINT64_MAX >> shift)) return refuse();
  return bytes << shift;
}

// An exact long name wins; otherwise an unambiguous prefix, as getopt_long accepts.
const OptionSpec& long_option(std::string_view name) {
  std::vector<const OptionSpec*> matches;
  for (const OptionSpec& known : OPTIONS) {
    if (known.long_name == name) return known;
    // An empty name, from a word such as "--=x", is a prefix of every entry and so ends as
    // ambiguous.
    if (known.long_name.starts_with(name)) matches.push_back(&known);
  }
  if (matches.size() == 1) return *matches.front();
  if (matches.empty()) throw UsageError("unrecognized option '--" + std::string(name) + "'");
  std::string message = "option '--" + std::string(name) + "' is ambiguous; possibilities:";
  for (const OptionSpec* known : matches) message += " '--" + std::string(known->long_name) + "'";
  throw UsageError(message);
}

const OptionSpec& short_option(char name) {
  for (const OptionSpec& known : OPTIONS) {
    // The test for '\0' keeps the entries without a short form from matching a NUL character in a
    // word.
    if (known.short_name != '\0' && known.short_name == name) return known;
  }
  throw UsageError(std::string("invalid option -- '") + name + "'");
}

// Returns true when parsing should stop here (help or version).
bool apply(CommandLine& line, Key key, std::string_view value) {
  // value is empty for an option that takes none. Giving an option twice overwrites the earlier
  // value, except for --files-from, which adds to its list.
  switch (key) {
    case Key::quality:
      line.settings.quality = quality_value(value);
      return false;
    case Key::max_size:
      line.settings.max_size = max_size_value(value);
      return false;
    case Key::jobs:
      line.jobs = jobs_value(value);
      return false;
    case Key::json:
      line.json = true;
      return false;
    case Key::quiet:
      line.quiet = true;
      return false;
    case Key::verbose:
      line.verbose = true;
      return false;
    case Key::never_larger:
      line.settings.never_larger = true;
      return false;
    case Key::keep_dates:
      line.settings.keep_dates = true;
      return false;
    case Key::target_size:
      line.settings.target_size = target_size_value(value);
      return false;
    case Key::skip_existing:
      line.skip_existing = true;
      return false;
    case Key::files_from:
      if (value.empty()) throw UsageError("option '--files-from' requires a file name");
      line.files_from.emplace_back(value);
      return false;
    case Key::null:
      line.nul_separated = true;
      return false;
    case Key::output:
      // An empty output_folder means that copies go beside their inputs, so storing "--output="
      // would silently drop what the user asked for.
      if (value.empty()) throw UsageError("option '--output' requires a folder name");
      line.output_folder = value;
      return false;
    case Key::strip_private:
      line.settings.strip_private = true;
      return false;
    case Key::keep_metadata:
      line.settings.keep_metadata = true;
      return false;
    case Key::fit_dpi:
      line.settings.fit_dpi = fit_dpi_value(value);
      return false;
    case Key::deep:
      line.settings.deep = true;
      return false;
    case Key::convert_photos:
      line.settings.convert_photos = true;
      return false;
    case Key::help:
      line.action = Action::help;
      return true;
    case Key::version:
      line.action = Action::version;
      return true;
  }
  return false;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    // A lone "-" and an empty word are too short to be options and are kept as paths.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      line.paths.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word.starts_with("--")) {
      const std::string_view body = word.substr(2);
      // Only the first '=' splits the word, so "--output=a=b" has the value "a=b". Without one,
      // find gives npos and substr takes the whole body as the name.
      const std::size_t equals = body.find('=');
      const OptionSpec& known = long_option(body.substr(0, equals));
      // Messages show the full name even when the user typed a shortened one.
      const std::string shown = "--" + std::string(known.long_name);
      std::string_view value;
      if (equals != std::string_view::npos) {
        if (!known.takes_value)
          throw UsageError("option '" + shown + "' doesn't allow an argument");
        value = body.substr(equals + 1);
      } else if (known.takes_value) {
        if (i + 1 >= arguments.size()) {
          throw UsageError("option '" + shown + "' requires an argument");
        }
        // The next word is taken whatever it looks like: "--output --json" names a folder
        // "--json". Moving i keeps the loop from reading that word again.
        value = arguments[++i];
      }
      // Words after --help or --version are not looked at, so a mistake there goes unreported,
      // while one before it has already thrown.
      if (apply(line, known.key, value)) return line;
      continue;
    }
    // A cluster of short options; one that takes a value takes the rest of the word, or the next.
    for (std::size_t j = 1; j < word.size(); ++j) {
      const OptionSpec& known = short_option(word[j]);
      std::string_view value;
      if (known.takes_value) {
        // "-vq80" sets verbose and then quality 80. An '=' is not removed here, so "-q=80" passes
        // "=80" on and is refused as a number.
        if (j + 1 < word.size()) {
          value = word.substr(j + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          throw UsageError(std::string("option requires an argument -- '") + word[j] + "'");
        }
        // Ends the cluster, since the rest of the word, if there was any, has been used as the
        // value.
        j = word.size();
      }
      if (apply(line, known.key, value)) return line;
    }
  }
  if (line.paths.empty() && line.files_from.empty()) throw UsageError("no files or folders given");
  // Checked after the loop because --null may stand before the --files-from it belongs to.
  if (line.nul_separated && line.files_from.empty()) {
    throw UsageError("option '--null' is for the lists of '--files-from', and none is given");
  }
  return line;
}

}  // namespace trelvo::cli
