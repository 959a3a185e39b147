// The option parser on the forms people type: joined and separate values, clusters, prefixes,
// options after paths, "--", and every value it must refuse.
#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli/help_text.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/settings.h"

namespace trelvo::cli {
namespace {

using ::testing::HasSubstr;
using Words = std::vector<std::string>;

// Each row states the whole expected result, defaults included (quality 60, size 1280, jobs 0,
// both flags off), so an option that disturbs a field it does not own fails as well.
TEST(CommandLine, AcceptsEveryFormOfTheOptions) {
  struct Row {
    Words words;
    int quality;
    int max_size;
    int jobs;
    bool json;
    bool quiet;
    Words paths;
  };
  // The less obvious rows: in "-vj3" the flag v is followed by j, which takes the rest of the
  // word, 3, as its value. "--qual" works as a prefix of "--quality". After "--" even "-q" is a
  // path, and a lone "-" or an empty word is a path anywhere. A repeated option keeps its last
  // value, so 70 then 80 gives 80.
  const std::vector<Row> rows = {
      {{"a.jpg"}, 60, 1280, 0, false, false, {"a.jpg"}},
      {{"-q", "75", "a.jpg"}, 75, 1280, 0, false, false, {"a.jpg"}},
      {{"-q20", "a.jpg"}, 20, 1280, 0, false, false, {"a.jpg"}},
      {{"--quality=90", "a.jpg"}, 90, 1280, 0, false, false, {"a.jpg"}},
      {{"--quality", "33", "a.jpg"}, 33, 1280, 0, false, false, {"a.jpg"}},
      {{"--qual=40", "a.jpg"}, 40, 1280, 0, false, false, {"a.jpg"}},
      {{"-m", "0", "a.jpg"}, 60, 0, 0, false, false, {"a.jpg"}},
      {{"--max-size=1920", "a.jpg"}, 60, 1920, 0, false, false, {"a.jpg"}},
      {{"-m1024", "a.jpg"}, 60, 1024, 0, false, false, {"a.jpg"}},
      {{"-j", "4", "a.jpg"}, 60, 1280, 4, false, false, {"a.jpg"}},
      {{"--jobs=0", "a.jpg"}, 60, 1280, 0, false, false, {"a.jpg"}},
      {{"-vj3", "a.jpg"}, 60, 1280, 3, false, false, {"a.jpg"}},
      {{"--json", "--quiet", "a.jpg"}, 60, 1280, 0, true, true, {"a.jpg"}},
      {{"a.jpg", "-q", "50", "dir"}, 50, 1280, 0, false, false, {"a.jpg", "dir"}},
      {{"--", "-q", "--json", "-"}, 60, 1280, 0, false, false, {"-q", "--json", "-"}},
      {{"-", "Ảnh chụp.jpg", ""}, 60, 1280, 0, false, false, {"-", "Ảnh chụp.jpg", ""}},
      {{"-q", "70", "-q", "80", "x"}, 80, 1280, 0, false, false, {"x"}},
  };
  for (const Row& row : rows) {
    // All rows share the same expectations, so the printed words are what tells which row failed.
    const std::string shown = ::testing::PrintToString(row.words);
    const CommandLine line = parse_command_line(row.words);
    EXPECT_EQ(line.action, Action::run) << shown;
    EXPECT_EQ(line.settings.quality, row.quality) << shown;
    EXPECT_EQ(line.settings.max_size, row.max_size) << shown;
    EXPECT_EQ(line.jobs, row.jobs) << shown;
    EXPECT_EQ(line.json, row.json) << shown;
    EXPECT_EQ(line.quiet, row.quiet) << shown;
    EXPECT_EQ(line.paths, row.paths) << shown;
  }
}

// 0 means no fitting and is accepted although it lies below the smallest resolution, 72. The last
// case shows that a later 0 cancels an earlier 220.
TEST(CommandLine, FitsToTheShownSizeOnlyWhenAsked) {
  EXPECT_EQ(parse_command_line({"a.jpg"}).settings.fit_dpi, 0);
  EXPECT_EQ(parse_command_line({"--fit-dpi", "150", "a.jpg"}).settings.fit_dpi, 150);
  EXPECT_EQ(parse_command_line({"--fit-dpi=72", "a.jpg"}).settings.fit_dpi, 72);
  EXPECT_EQ(parse_command_line({"--fit=600", "a.jpg"}).settings.fit_dpi, 600);
  EXPECT_EQ(parse_command_line({"--fit-dpi=220", "--fit-dpi=0", "a.jpg"}).settings.fit_dpi, 0);
}

// "--de" stands after the path and is cut short, so prefixes must also resolve for options without
// a value.
TEST(CommandLine, DeepAndConvertPhotosAreOffUnlessAsked) {
  EXPECT_FALSE(parse_command_line({"a.pdf"}).settings.deep);
  EXPECT_TRUE(parse_command_line({"--deep", "a.pdf"}).settings.deep);
  EXPECT_TRUE(parse_command_line({"a.pdf", "--de"}).settings.deep);
  EXPECT_FALSE(parse_command_line({"a.docx"}).settings.convert_photos);
  EXPECT_TRUE(parse_command_line({"--convert-photos", "a.docx"}).settings.convert_photos);
}

TEST(CommandLine, TargetSizeTakesBytesOrUnitsOf1024) {
  // Units count in either case and may end in B: 500k is 500 * 1024 = 512000, and 2GB is
  // 2147483648, one more than a 32-bit int holds, hence the ull operands. The 0 of the first row
  // can only come from leaving the option out, since typing 0 is refused.
  const std::vector<std::pair<Words, std::uint64_t>> rows = {
      {{"a"}, 0},
      {{"--target-size", "10M", "a"}, 10ull << 20},
      {{"--target-size=500k", "a"}, 500ull << 10},
      {{"--target=2GB", "a"}, 2ull << 30},
      {{"--target-size", "123456", "a"}, 123456},
      {{"--target-size", "99b", "a"}, 99},
  };
  for (const auto& [words, bytes] : rows) {
    EXPECT_EQ(parse_command_line(words).settings.target_size, bytes)
        << ::testing::PrintToString(words);
  }
}

// A run without paths is a usage error, but help and version must get past that check. In the last
// case "--" turns "--help" into a path, so the action is an ordinary run.
TEST(CommandLine, HelpAndVersionNeedNoPath) {
  EXPECT_EQ(parse_command_line({"--help"}).action, Action::help);
  EXPECT_EQ(parse_command_line({"-h"}).action, Action::help);
  EXPECT_EQ(parse_command_line({"--vers"}).action, Action::version);
  EXPECT_EQ(parse_command_line({"-V"}).action, Action::version);
  EXPECT_EQ(parse_command_line({"--", "--help"}).action, Action::run);
}

TEST(CommandLine, AListOfFilesStandsInForPaths) {
  const CommandLine line = parse_command_line({"--files-from", "-", "--files-from=more.txt"});
  // Unlike "-q", where the last value wins, this option gathers its values in the order given.
  EXPECT_EQ(line.files_from, (Words{"-", "more.txt"}));
  EXPECT_TRUE(line.paths.empty());
  EXPECT_FALSE(line.nul_separated);
  EXPECT_TRUE(parse_command_line({"-0", "--files-from", "-"}).nul_separated);
  EXPECT_TRUE(parse_command_line({"--files-from=-", "--null"}).nul_separated);
  EXPECT_TRUE(parse_command_line({"-0j2", "--files-from=-"}).nul_separated);
}

// The help and the manual page are prose, so they are checked against the kinds table rather than
// made from it.
TEST(CommandLine, HelpAndManualPageNameEveryKind) {
  std::ifstream in(TRELVO_CLI_MANUAL_PAGE);
  // Stops here because an unopened file would read as empty text and report every kind as missing
  // from the manual.
  ASSERT_TRUE(in) << TRELVO_CLI_MANUAL_PAGE;
  const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const FileKind& kind : FILE_KINDS) {
    // The backslash makes the extension's leading dot literal. The group after it demands a
    // character other than a lower-case letter, or the end, so ".docx" in the text does not pass
    // for ".doc".
    const std::regex named("\\" + std::string(kind.extension) + "([^a-z]|$)");
    EXPECT_TRUE(std::regex_search(help_text(), named)) << kind.extension << " in the help";
    EXPECT_TRUE(std::regex_search(manual, named)) << kind.extension << " in the manual page";
  }
}

// The parser, the help and the engine take their ranges from one table.
TEST(CommandLine, TakesTheSettingsLimitsAndTheHelpNamesThem) {
  const SettingsLimits& limits = SETTINGS_LIMITS;
  const auto n = [](int value) { return std::to_string(value); };
  // The failure text prints the first two words, so every call must pass at least two.
  const auto refused = [](const Words& words) {
    EXPECT_THROW(parse_command_line(words), UsageError) << words[0] << " " << words[1];
  };
  // Both ends of the range are accepted, and the two refusals after the loop lie one step outside
  // it: with limits 20 and 90 those are 19 and 91.
  for (const int quality : {limits.least_quality, limits.most_quality}) {
    EXPECT_EQ(parse_command_line({"-q", n(quality), "x"}).settings.quality, quality);
  }
  refused({"-q", n(limits.least_quality - 1), "x"});
  refused({"-q", n(limits.most_quality + 1), "x"});
  // Sizes form a fixed set, not a range: 1025 must be refused although it lies between 1024 and
  // 1280. This holds only while no two listed sizes are neighbouring numbers.
  for (const int size : limits.max_sizes) {
    EXPECT_EQ(parse_command_line({"-m", n(size), "x"}).settings.max_size, size);
    if (size > 0) refused({"-m", n(size + 1), "x"});
  }
  for (const int dpi :
       {0, limits.least_fit_dpi, limits.screen_dpi, limits.print_dpi, limits.most_fit_dpi}) {
    EXPECT_EQ(parse_command_line({"--fit-dpi", n(dpi), "x"}).settings.fit_dpi, dpi);
  }
  refused({"--fit-dpi", n(limits.least_fit_dpi - 1), "x"});
  refused({"--fit-dpi", n(limits.most_fit_dpi + 1), "x"});

  // Each option's paragraph, up to the next option, names its numbers.
  const std::string help = help_text();
  // Cuts from the first mention of the option to the next line that starts with two spaces and a
  // dash, or to the end of the help if there is none. Line breaks and runs of spaces become one
  // space, so a phrase matches however the help is wrapped.
  const auto paragraph = [&](const std::string& option) {
    const std::size_t start = help.find(option);
    EXPECT_NE(start, std::string::npos) << option;
    const std::size_t end = help.find("\n  -", start + 1);
    std::string text = help.substr(start, end - start);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return std::regex_replace(text, std::regex(" +"), " ");
  };
  // The defaults are read from a fresh settings object, so changing one without rewording the help
  // fails here. With limits 20 and 90 and a default of 60, the text sought is "20 to 90 (default
  // 60)".
  const CompressSettings defaults;
  EXPECT_THAT(paragraph("--quality"),
              HasSubstr(n(limits.least_quality) + " to " + n(limits.most_quality) + " (default " +
                        n(defaults.quality) + ")"));
  const std::string sizes = paragraph("--max-size");
  // The leading space matters for 0, which would otherwise be found at the end of 1280.
  for (const int size : limits.max_sizes) EXPECT_THAT(sizes, HasSubstr(" " + n(size))) << size;
  EXPECT_THAT(sizes, HasSubstr("(default " + n(defaults.max_size) + ")"));
  const std::string dpi = paragraph("--fit-dpi");
  EXPECT_THAT(dpi, HasSubstr(n(limits.least_fit_dpi) + " to " + n(limits.most_fit_dpi)));
  EXPECT_THAT(dpi, HasSubstr("such as " + n(limits.screen_dpi)));
  EXPECT_THAT(dpi, HasSubstr("or " + n(limits.print_dpi) + " for print"));
}

// What the metadata options remove and keep, and how photos are told, is said once, in the help;
// the manual page says it in the same words before it tells more.
TEST(CommandLine, ManualPageSaysWhatTheHelpSaysOfTheMetadataAndPhotoOptions) {
  std::ifstream in(TRELVO_CLI_MANUAL_PAGE);
  ASSERT_TRUE(in) << TRELVO_CLI_MANUAL_PAGE;
  std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The manual is roff source. Dropping font switches such as \fB and turning \- into a plain dash
  // leaves option names spelled as in the help, so "\fB\-\-strip\-private\fR" becomes
  // "--strip-private".
  manual = std::regex_replace(manual, std::regex(R"(\\f[BIR])"), "");
  manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  const auto words = [](const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
  };
  const std::string help = help_text();
  for (const std::string name : {"--strip-private", "--keep-metadata", "--convert-photos"}) {
    SCOPED_TRACE(name);
    // The line break and six spaces pin the search to the option's own entry and pass over
    // mentions of it in running text.
    const std::string option = "\n      " + name;
    const std::size_t from = help.find(option);
    ASSERT_NE(from, std::string::npos);
    const std::size_t text = help.find_first_not_of(" \n", from + option.size());
    // The next entry may start with a long name or a short one, and the nearer ends this text. A
    // search that finds nothing returns npos, the largest value, so min then picks the other.
    const std::size_t end = std::min(help.find("\n      --", text), help.find("\n  -", text));
    std::string said = words(help.substr(text, end - text));
    // The help starts its description in lower case without a closing full stop, while the manual
    // writes a sentence. The arithmetic turns 'r' into 'R' and holds only for an ASCII lower-case
    // letter.
    said[0] = static_cast<char>(said[0] - 'a' + 'A');
    EXPECT_THAT(words(manual), ::testing::HasSubstr(name + " " + said + "."));
  }
}

TEST(CommandLine, RefusesBadWordsWithAMessageThatSaysWhy) {
  struct Row {
    Words words;
    const char* message_part;
  };
  // Some rows fix finer rules. "-1" after "-m" is taken as its value, not as an option. "-0" alone
  // reports the missing paths rather than the missing list. 99999999999G has digits that fit 64
  // bits, but multiplying by 2^30 overflows. "--j" begins both "--jobs" and "--json", so it is
  // refused with both names.
  const std::vector<Row> rows = {
      {{}, "no files or folders given"},
      {{"--json"}, "no files or folders given"},
      {{"--skip-existing"}, "no files or folders given"},
      {{"--files-from=", "a"}, "option '--files-from' requires a file name"},
      {{"--files-from"}, "option '--files-from' requires an argument"},
      {{"--null", "a"}, "option '--null' is for the lists of '--files-from', and none is given"},
      {{"-0"}, "no files or folders given"},
      {{"--null=yes", "--files-from=-"}, "option '--null' doesn't allow an argument"},
      {{"-o", "", "a"}, "option '--output' requires a folder name"},
      {{"-q", "19", "a"}, "invalid quality '19'"},
      {{"-q", "91", "a"}, "from 20 to 90"},
      {{"-q", "6O", "a"}, "invalid quality '6O'"},
      {{"-q", "+60", "a"}, "invalid quality '+60'"},
      {{"-q", " 60", "a"}, "invalid quality ' 60'"},
      {{"--quality=", "a"}, "invalid quality ''"},
      {{"-q", "99999999999999999999", "a"}, "invalid quality"},
      {{"a", "-q"}, "option requires an argument -- 'q'"},
      {{"a", "--quality"}, "option '--quality' requires an argument"},
      {{"-m", "800", "a"}, "allowed values are 0 (no limit), 1024, 1280 and 1920"},
      {{"-m", "-1", "a"}, "invalid max size '-1'"},
      {{"--max-size=1280px", "a"}, "invalid max size '1280px'"},
      {{"--fit-dpi", "71", "a"}, "invalid resolution '71'"},
      {{"--fit-dpi=601", "a"}, "from 72 to 600"},
      {{"--fit-dpi=150dpi", "a"}, "invalid resolution '150dpi'"},
      {{"-j", "-2", "a"}, "invalid number of jobs '-2'"},
      {{"-j", "257", "a"}, "invalid number of jobs '257'"},
      {{"-j", "x", "a"}, "invalid number of jobs"},
      {{"--target-size", "10Q", "a"}, "invalid target size '10Q'"},
      {{"--target-size", "0", "a"}, "a size above 0 is expected"},
      {{"--target-size", "M", "a"}, "invalid target size 'M'"},
      {{"--target-size", "1.5M", "a"}, "invalid target size '1.5M'"},
      {{"--target-size", "-5K", "a"}, "invalid target size '-5K'"},
      {{"--target-size", "99999999999G", "a"}, "invalid target size"},
      {{"a", "--target-size"}, "option '--target-size' requires an argument"},
      {{"--json=yes", "a"}, "option '--json' doesn't allow an argument"},
      {{"--j", "a"}, "option '--j' is ambiguous; possibilities: '--jobs' '--json'"},
      {{"--colour", "a"}, "unrecognized option '--colour'"},
      {{"-x", "a"}, "invalid option -- 'x'"},
      {{"-vx", "a"}, "invalid option -- 'x'"},
  };
  for (const Row& row : rows) {
    const std::string shown = ::testing::PrintToString(row.words);
    try {
      parse_command_line(row.words);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << shown << " was accepted";
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(row.message_part)) << shown;
      // Each message must stay on a single line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << shown;
    }
  }
}

}  // namespace
}  // namespace trelvo::cli
