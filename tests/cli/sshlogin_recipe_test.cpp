// The README's recipe for a whole file server on several machines, run as it is written: GNU
// parallel gives chunks of the list to this machine and, over ssh, to "alpha" and "beta", both
// of them a second host made on this machine that sees the same files, as a file server's
// clients see its share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/cli/oracle.h"
#include "tests/cli/program.h"
#include "tests/cli/readme_recipe.h"
#include "tests/cli/second_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using ::testing::HasSubstr;
using testing::json_bool;
using testing::json_text;
using testing::JsonObject;
using testing::SecondHost;

namespace fs = std::filesystem;

// Ports of the second host's sshd. Its network namespace is the test's own, so all are free.
constexpr int ALPHA = 2201;
constexpr int BETA = 2202;
constexpr int WITHOUT_TRELVO = 2203;

// What the chunk reports of one run hold.
struct Reports {
  std::map<std::string, JsonObject> files;
  std::map<std::string, int> times_reported;
  int summaries = 0;
};

class SshloginRecipe : public ::testing::Test {
 protected:
  void SetUp() override {
    TRELVO_NEEDS(::geteuid() == 0, "root, to make network namespaces and start an sshd");
    TRELVO_NEEDS(testing::have_program("ip"), "iproute2");
    TRELVO_NEEDS(file_exists("/usr/sbin/sshd"), "openssh-server");
    TRELVO_NEEDS(testing::have_program("ssh") && testing::have_program("ssh-keygen"),
                 "openssh-client");
    TRELVO_NEEDS(testing::have_program("parallel") && testing::have_program("jq"),
                 "GNU parallel and jq");
    TRELVO_NEEDS(std::system("unshare --net true") == 0, "network namespaces");

    put(testing::fixture("jpeg/Landscape_6.jpg"), "photos/Landscape 6.jpg");
    put(testing::fixture("tiff/scan.tif"), "photos/it's a scan.TIF");
    put(testing::fixture("webp/photo.webp"), "photos/2024/été.webp");
    put(testing::fixture("png/basn2c08.png"), "basn2c08.png");
    put(testing::fixture("bmp/rgb24.bmp"), "old/RGB24.BMP");
    put(std::string(TRELVO_CLI_DOCUMENTS) + "/report.pdf", "docs/report.pdf");

    // The local recipe, with its parallel line replaced by the one for several machines.
    std::string recipe = testing::readme_block("<!-- run as written, on a small tree");
    const std::size_t begin = recipe.find("parallel --pipe");
    const std::string input = "< \"$reports/files.txt\"\n";
    const std::size_t end = recipe.find(input, begin);
    ASSERT_NE(end, std::string::npos) << "the local recipe has no parallel line:\n" << recipe;
    recipe.replace(begin, end + input.size() - begin,
                   testing::readme_block("<!-- run as written, over ssh"));
    testing::replace_once(recipe, "share=/srv/share",
                          "share=" + testing::shell_quoted(dir.file("share")));
    testing::replace_once(recipe, "reports=/srv/trelvo-reports",
                          "reports=" + testing::shell_quoted(dir.file("reports")));
    // Chunks of two make three of them from the six files, one for each machine.
    testing::replace_once(recipe, "-N 200", "-N 2");
    testing::write_bytes(dir.file("recipe.sh"), recipe);

    // The sanitizer build's options reach the remote trelvo-cli too, as ssh passes on no
    // environment of its own.
    std::vector<std::string> with_trelvo = {"PATH=" + cli_folder() + ":/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name))
        with_trelvo.push_back(std::string(name) + "=" + value);
    }
    fs::create_directory(dir.path() / "ssh");
    host.emplace(
        dir.path() / "ssh",
        std::vector<SecondHost::Door>{
            {ALPHA, with_trelvo}, {BETA, with_trelvo}, {WITHOUT_TRELVO, {"PATH=/usr/bin:/bin"}}});
  }

  static std::string cli_folder() { return utf8_of(fs_path(testing::cli_program()).parent_path()); }

  void put(const std::string& from, const std::string& relative) {
    const fs::path to = dir.path() / "share" / fs_path(relative);
    fs::create_directories(to.parent_path());
    fs::copy_file(fs_path(from), to);
    inputs[utf8_of(to)] = from;
  }

  // Runs the recipe as a script that stops at its first failing line, in the work folder with
  // this build's trelvo-cli first on the PATH of this machine; gives its exit status and output,
  // and the reports of the chunks.
  int run_recipe(std::string& output, Reports& reports) {
    int status = 0;
    output = testing::command_output("cd " + testing::shell_quoted(utf8_of(dir.path())) +
                                         " && PATH=" + testing::shell_quoted(cli_folder()) +
                                         ":\"$PATH\" " + host->here() + " bash -e recipe.sh",
                                     status);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path() / "reports")) {
      if (entry.path().extension() != ".jsonl") continue;
      for (const JsonObject& o :
           testing::read_json_lines(testing::read_bytes(utf8_of(entry.path())))) {
        if (o.at("type") == json_text("summary")) {
          ++reports.summaries;
          continue;
        }
        ++reports.times_reported[o.at("path").text];
        reports.files[o.at("path").text] = o;
      }
    }
    return status;
  }

  std::map<std::string, int> each_once() const {
    std::map<std::string, int> expected;
    for (const auto& [input, from] : inputs) expected[input] = 1;
    return expected;
  }

  // The ports of the second host that ssh sessions came in on.
  std::set<int> ports_reached() const {
    const std::string log = testing::read_bytes(dir.file("ssh/sshd.log"));
    const std::regex connection("Connection from [0-9.]+ port [0-9]+ on [0-9.]+ port ([0-9]+)");
    std::set<int> ports;
    for (std::sregex_iterator it(log.begin(), log.end(), connection), end; it != end; ++it) {
      ports.insert(std::stoi((*it)[1]));
    }
    return ports;
  }

  testing::TempDir dir;
  std::map<std::string, std::string> inputs;  // each input of the share, and its fixture
  std::optional<SecondHost> host;
};

TEST_F(SshloginRecipe, SpreadsTheShareOverTheMachinesAndARerunRedoesNothing) {
  host->name_hosts({{"alpha", ALPHA}, {"beta", BETA}});
  std::string output;
  Reports first;
  ASSERT_EQ(run_recipe(output, first), 0) << output;
  EXPECT_EQ(first.times_reported, each_once()) << output;
  EXPECT_EQ(first.summaries, 3) << "one summary per chunk";
  EXPECT_EQ(ports_reached(), (std::set<int>{ALPHA, BETA})) << "both remote machines had a chunk";
  EXPECT_THAT(output, HasSubstr("\"files\": 6,\n  \"succeeded\": 6,\n  \"failed\": 0,"));
  for (const auto& [input, from] : inputs) {
    const JsonObject& o = first.files[input];
    ASSERT_EQ(o.at("success"), json_bool(true)) << input << ": " << o.at("error").text;
    const std::string copy = o.at("output").text;
    EXPECT_EQ(copy, output_path_for(input));
    if (fs_path(input).extension() == ".pdf") {
      const testing::PdfVerdict verdict = testing::judge_pdf(from, copy);
      EXPECT_TRUE(verdict.rendered) << copy;
      EXPECT_EQ(verdict.pages, 1) << copy;
      EXPECT_LT(verdict.worst_mean_difference, 8) << copy;
    } else {
      const testing::PictureVerdict verdict = testing::judge_picture(from, copy);
      EXPECT_TRUE(verdict.decoded) << copy;
      EXPECT_LT(verdict.mean_difference, 8) << copy;
    }
  }

  // Run again, as a stopped run is resumed: every copy is found up to date, none made again.
  Reports again;
  ASSERT_EQ(run_recipe(output, again), 0) << output;
  EXPECT_EQ(again.times_reported, each_once()) << output;
  for (const auto& [input, o] : again.files) {
    EXPECT_EQ(o.at("up_to_date"), json_bool(true)) << input;
  }
  EXPECT_THAT(output, HasSubstr("\"succeeded\": 0,\n  \"failed\": 0,\n  \"up_to_date\": 6,"));
}

TEST_F(SshloginRecipe, AMachineWithoutTrelvoFailsItsChunkWithALineThatNamesIt) {
  TRELVO_NEEDS(!file_exists("/usr/bin/trelvo-cli"),
               "no trelvo-cli in /usr/bin, as beta finds it there otherwise");
  host->name_hosts({{"alpha", ALPHA}, {"beta", WITHOUT_TRELVO}});
  std::string output;
  Reports first;
  const int failed_chunks = run_recipe(output, first);
  const std::regex line("(^|\n)([^\n]*): no trelvo-cli, chunk ([0-9]+) not done\n");
  int lines = 0;
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    EXPECT_EQ((*it)[2], "beta") << output;
    ++lines;
  }
  ASSERT_GE(lines, 1) << output;
  EXPECT_EQ(failed_chunks, lines) << "parallel counts each chunk not done:\n" << output;
  EXPECT_EQ(first.times_reported.size(), inputs.size() - 2 * static_cast<std::size_t>(lines))
      << "the chunks not done leave their files out of the report:\n"
      << output;
  for (const auto& [input, o] : first.files) {
    EXPECT_EQ(o.at("success"), json_bool(true)) << input << ": " << o.at("error").text;
  }

  // Once beta has it, the same lines make the copies its chunk left and find the rest up to date.
  host->name_hosts({{"alpha", ALPHA}, {"beta", BETA}});
  Reports again;
  ASSERT_EQ(run_recipe(output, again), 0) << output;
  EXPECT_EQ(again.times_reported, each_once()) << output;
  for (const auto& [input, o] : again.files) {
    EXPECT_EQ(o.at("success"), json_bool(true)) << input << ": " << o.at("error").text;
    EXPECT_EQ(o.at("up_to_date"), json_bool(first.files.count(input) == 1)) << input;
  }
}

}  // namespace
}  // namespace trelvo
