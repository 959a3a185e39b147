// The README's recipe for a whole file server, run as it is written over a small tree of real
// files: GNU parallel cuts the list into chunks, one trelvo-cli each, and jq merges the reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "tests/cli/oracle.h"
#include "tests/cli/program.h"
#include "tests/cli/readme_recipe.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using ::testing::HasSubstr;
using testing::json_bool;
using testing::json_text;
using testing::JsonObject;
using testing::replace_once;

namespace fs = std::filesystem;

// The local form of the README's recipe.
std::string recipe_in_readme() {
  return testing::readme_block("<!-- run as written, on a small tree");
}

TEST(ParallelRecipe, ListsEveryKindTrelvoReads) {
  const std::string recipe = recipe_in_readme();
  for (const FileKind& kind : FILE_KINDS) {
    EXPECT_THAT(recipe, HasSubstr("-iname '*" + std::string(kind.extension) + "'"));
  }
}

class ParallelRecipeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string documents = TRELVO_CLI_DOCUMENTS;
    put(testing::fixture("jpeg/Landscape_6.jpg"), "photos/Landscape 6.jpg");
    put(testing::fixture("tiff/scan.tif"), "photos/scan.TIF");
    put(testing::fixture("webp/photo.webp"), "photos/2024/photo.webp");
    put(testing::fixture("png/basn2c08.png"), "basn2c08.png");
    put(testing::fixture("bmp/rgb24.bmp"), "old/RGB24.BMP");
    put(documents + "/report.docx", "docs/report.docx");
    put(documents + "/report.pdf", "docs/report.pdf");
    // Neither is listed: a kind Trelvo does not read, and a copy of an earlier run.
    testing::write_bytes(dir.file("share/notes.txt"), "not a kind Trelvo reads");
    fs::copy_file(fs_path(documents + "/report.pdf"), dir.path() / "share/docs/old_compressed.pdf");

    recipe = recipe_in_readme();
    replace_once(recipe, "share=/srv/share", "share=" + testing::shell_quoted(dir.file("share")));
    replace_once(recipe, "reports=/srv/trelvo-reports",
                 "reports=" + testing::shell_quoted(dir.file("reports")));
    // Chunks of three make three of them from the seven files.
    replace_once(recipe, "-N 200", "-N 3");
    testing::write_bytes(dir.file("recipe.sh"), recipe);
  }

  void put(const std::string& from, const std::string& relative) {
    const fs::path to = dir.path() / "share" / relative;
    fs::create_directories(to.parent_path());
    fs::copy_file(fs_path(from), to);
    inputs.push_back(utf8_of(to));
  }

  // Runs the recipe in the work folder, with this build's trelvo-cli first on the PATH; returns
  // what jq printed and how often each path was reported, and checks every record with
  // `check`.
  std::string run_recipe(std::map<std::string, int>& reports,
                         const std::function<void(const JsonObject&)>& check) {
    const std::string cli_folder = utf8_of(fs_path(testing::cli_program()).parent_path());
    int status = 0;
    const std::string output = testing::command_output(
        "cd " + testing::shell_quoted(utf8_of(dir.path())) +
            " && PATH=" + testing::shell_quoted(cli_folder) + ":\"$PATH\" bash -e recipe.sh",
        status);
    EXPECT_EQ(status, 0) << output;
    std::size_t summaries = 0;
    for (const JsonObject& o :
         testing::read_json_lines(testing::read_bytes(dir.file("report.jsonl")))) {
      if (o.at("type") == json_text("summary")) {
        ++summaries;
        continue;
      }
      ++reports[o.at("path").text];
      check(o);
    }
    EXPECT_EQ(summaries, 3u) << "one summary per chunk";
    return output;
  }

  std::map<std::string, int> each_once() const {
    std::map<std::string, int> expected;
    for (const std::string& input : inputs) expected[input] = 1;
    return expected;
  }

  testing::TempDir dir;
  std::vector<std::string> inputs;
  std::string recipe;
};

TEST_F(ParallelRecipeRun, ReportsEveryFileOnceAndASecondRunFindsThemAllUpToDate) {
  std::map<std::string, int> first;
  const std::string merged = run_recipe(first, [](const JsonObject& o) {
    EXPECT_EQ(o.at("success"), json_bool(true)) << o.at("path").text << ": " << o.at("error").text;
    EXPECT_EQ(o.at("up_to_date"), json_bool(false)) << o.at("path").text;
    EXPECT_EQ(o.at("output").text, output_path_for(o.at("path").text));
  });
  EXPECT_EQ(first, each_once());
  EXPECT_THAT(merged, HasSubstr("\"files\": 7,\n  \"succeeded\": 7,\n  \"failed\": 0,"));
  for (const std::string& input : inputs) EXPECT_TRUE(file_exists(output_path_for(input))) << input;

  std::map<std::string, int> second;
  const std::string again = run_recipe(second, [](const JsonObject& o) {
    EXPECT_EQ(o.at("up_to_date"), json_bool(true)) << o.at("path").text;
  });
  EXPECT_EQ(second, each_once());
  EXPECT_THAT(again, HasSubstr("\"succeeded\": 0,\n  \"failed\": 0,\n  \"up_to_date\": 7,"));
}

}  // namespace
}  // namespace trelvo
