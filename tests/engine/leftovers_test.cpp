// What a killed run leaves is recognised by its process's tag, and a later run removes it only
// once that process has surely ended.
#include "platform/leftovers.h"
#include "platform/tagged_names.h"
#include "trelvo/engine/leftovers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/process_tag.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ::testing::UnorderedElementsAre;
using testing::write_bytes;

// A child that tells its tag and then waits until it is told to end (or its parent is gone).
class TaggedChild {
 public:
  // Forks a child joined to the parent by two pipes, one carrying the tag up and one holding the
  // child back. The constructor returns only when the whole tag has arrived, and the child then
  // stays alive until end() closes the hold pipe.
  TaggedChild() {
    int tag_pipe[2];
    int hold_pipe[2];
    if (::pipe(tag_pipe) != 0 || ::pipe(hold_pipe) != 0) std::abort();
    pid_ = ::fork();
    // The child drops the ends it does not use. If it kept the write end of the hold pipe, its own
    // read below would never see the end of the file.
    if (pid_ == 0) {
      ::close(tag_pipe[0]);
      ::close(hold_pipe[1]);
      // Asked for after the fork, so that the tag describes the child and not the parent.
      const std::string tag = this_process_tag();
      if (::write(tag_pipe[1], tag.data(), tag.size()) < 0) std::_Exit(1);
      ::close(tag_pipe[1]);
      char byte;
      // Nothing is ever written to this pipe. The read blocks until the last write end is closed,
      // by end() or by the parent's death, and then returns 0.
      while (::read(hold_pipe[0], &byte, 1) > 0) {
      }
      // _Exit skips destructors and exit handlers, so the child neither runs the parent's cleanup
      // nor goes on with the tests.
      std::_Exit(0);
    }
    ::close(tag_pipe[1]);
    ::close(hold_pipe[0]);
    hold_ = hold_pipe[1];
    char buffer[128];
    ssize_t got;
    // Reads until the end of the file, which comes only because both the child and the parent have
    // closed their write ends.
    while ((got = ::read(tag_pipe[0], buffer, sizeof buffer)) > 0) {
      tag_.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(tag_pipe[0]);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  TaggedChild(const TaggedChild&) = delete;
  TaggedChild& operator=(const TaggedChild&) = delete;
  ~TaggedChild() { end(); }

  const std::string& tag() const { return tag_; }
  // Ends the child and reaps it, so that its id is free.
  void end() {
    // Makes a second call harmless, as when the destructor follows an explicit end(). Without it
    // waitpid would get -1, which means any child.
    if (pid_ <= 0) return;
    ::close(hold_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string tag_;
};

TEST(ProcessTag, OnlyAProcessThatSurelyEndedIsTakenForDead) {
  TaggedChild child;
  const std::string tag = child.tag();
  ASSERT_THAT(tag, ::testing::MatchesRegex("[0-9a-z]+-[0-9a-z]+-[0-9a-f]{6}-[0-9a-z]{6}"));
  EXPECT_NE(tag, this_process_tag());
  EXPECT_FALSE(tagged_process_ended(this_process_tag()));
  EXPECT_FALSE(tagged_process_ended(tag));
  child.end();
  EXPECT_TRUE(tagged_process_ended(tag));

  // id-start-boot-place
  const std::string mine = this_process_tag();
  std::vector<std::string> part;
  // Cuts at each dash. The last part has no dash after it, so find gives npos, substr takes the
  // rest and the loop stops.
  for (std::size_t from = 0, dash = 0; dash != std::string::npos; from = dash + 1) {
    dash = mine.find('-', from);
    part.push_back(mine.substr(from, dash == std::string::npos ? dash : dash - from));
  }
  ASSERT_EQ(part.size(), 4u) << mine;
  const auto tag_of = [](const std::string& a, const std::string& b, const std::string& c,
                         const std::string& d) { return a + "-" + b + "-" + c + "-" + d; };
  // Picks a value sure to differ from the real one, even if that is itself all zeros.
  const std::string other_boot = part[2] == "000000" ? "000001" : "000000";
  const std::string other_place = part[3] == "000000" ? "000001" : "000000";
  // The place outranks the rest: a wrong start or boot proves an end only when the last part
  // matches this process's own. The malformed entries have missing, empty or surplus parts, or an
  // id of 24 digits.
  const struct {
    std::string tag;
    bool ended;
  } cases[] = {
      // This process's id, but started at another time or in another boot: the id was reused.
      {tag_of(part[0], "1", part[2], part[3]), true},
      {tag_of(part[0], part[1], other_boot, part[3]), true},
      // Another machine or container sharing the folder: its ids say nothing here.
      {tag_of(part[0], "1", part[2], other_place), false},
      {tag_of(part[0], part[1], other_boot, other_place), false},
      // Text that is no tag tells nothing.
      {"", false},
      {"abc", false},
      {tag_of(part[0], "1", part[2], ""), false},
      {mine + "-x", false},
      {tag_of("", "1", part[2], part[3]), false},
      {part[0] + "-0-0-0", false},
      {tag_of("zzzzzzzzzzzzzzzzzzzzzzzz", "1", part[2], part[3]), false},
  };
  for (const auto& c : cases) EXPECT_EQ(tagged_process_ended(c.tag), c.ended) << c.tag;
}

class Leftovers : public ::testing::Test {
 protected:
  // Points TMPDIR at a folder of the test's own, so the sweep finds only what the test put there.
  // The old value is copied first, as setenv may invalidate the pointer from getenv.
  void SetUp() override {
    const char* before = std::getenv("TMPDIR");
    tmpdir_before_ = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TMPDIR", utf8_of(temp_.path()).c_str(), 1);
    // The child is ended and reaped when SetUp returns, so dead_tag_ belongs to an ended process
    // by the time a test body runs.
    TaggedChild child;
    dead_tag_ = child.tag();
  }
  // A variable that was unset is removed again, not left as an empty string.
  void TearDown() override {
    if (tmpdir_before_) {
      ::setenv("TMPDIR", tmpdir_before_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // Lists direct entries only, in no fixed order, hence the unordered matchers.
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      out.push_back(utf8_of(entry.path().filename()));
    }
    return out;
  }

  TempDir folder_;
  TempDir temp_;
  std::optional<std::string> tmpdir_before_;
  std::string dead_tag_;
};

TEST_F(Leftovers, ABatchRemovesOnlyWhatEndedProcessesLeftWhereItWillWrite) {
  const std::string live = this_process_tag();
  const auto in_folder = [&](const std::string& name) { return folder_.file(name); };
  write_bytes(in_folder("photo.jpg"), "the input");
  // Of the eight entries made in this folder, this is the only one that must go.
  write_bytes(in_folder(".trv-" + dead_tag_ + "-ab12.tmp"), "");
  write_bytes(in_folder(".trv-" + live + "-cd34.tmp"), "a copy being written");
  // Names that are not ours, or not of this form, whoever made them.
  write_bytes(in_folder(".trv-abcdefghij.tmp"), "");
  write_bytes(in_folder("trv-" + dead_tag_ + "-ab12.tmp"), "");
  write_bytes(in_folder(".trv-" + dead_tag_ + "-ab12.tmp.bak"), "");
  // A folder and a symbolic link whose names fit the pattern with a dead tag. Both must stay, so
  // the name alone does not decide.
  fs::create_directory(fs_path(in_folder(".trv-" + dead_tag_ + "-dir1.tmp")));
  fs::create_symlink(fs_path(in_folder("photo.jpg")),
                     fs_path(in_folder(".trv-" + dead_tag_ + "-lnk1.tmp")));

  const fs::path dead_conversion = temp_.path() / ("trv_doc_" + dead_tag_ + "-0123456789abcdef");
  const fs::path live_conversion = temp_.path() / ("trv_doc_" + live + "-0123456789abcdef");
  // Both get nested content, so the dead one disappears only if its whole tree is removed.
  for (const fs::path& p : {dead_conversion, live_conversion}) {
    fs::create_directories(p / "automation" / "lu1234abcd.tmp");
    write_bytes(utf8_of(p / "converted.docx"), "package");
  }
  write_bytes(utf8_of(temp_.path() / ("trv_doc_" + dead_tag_ + "-file")), "not a folder");

  // Given only the input's path, the call must sweep the folder holding it as well as the
  // temporary folder.
  remove_dead_leftovers_for({in_folder("photo.jpg")});

  EXPECT_THAT(
      names_in(folder_.path()),
      UnorderedElementsAre("photo.jpg", ".trv-" + live + "-cd34.tmp", ".trv-abcdefghij.tmp",
                           "trv-" + dead_tag_ + "-ab12.tmp", ".trv-" + dead_tag_ + "-ab12.tmp.bak",
                           ".trv-" + dead_tag_ + "-dir1.tmp", ".trv-" + dead_tag_ + "-lnk1.tmp"));
  EXPECT_EQ(testing::read_bytes(in_folder("photo.jpg")), "the input");
  EXPECT_THAT(names_in(temp_.path()), UnorderedElementsAre(utf8_of(live_conversion.filename()),
                                                           "trv_doc_" + dead_tag_ + "-file"));
}

TEST_F(Leftovers, TheNamesTheEngineGivesCarryItsTag) {
  // pending stays in scope to the end of the test, so its temporary file is still in use when the
  // sweep runs and must survive it.
  PendingFile pending(folder_.file("a_compressed.jpg"));
  const std::string name = utf8_of(fs_path(pending.temp_path()).filename());
  EXPECT_TRUE(name.starts_with(".trv-" + this_process_tag() + "-")) << name;
  EXPECT_FALSE(left_by_ended_process(name, TEMPORARY_FILE_PREFIX, TEMPORARY_FILE_SUFFIX));
  remove_dead_temporary_files(utf8_of(folder_.path()));
  EXPECT_TRUE(file_exists(pending.temp_path()));
}

}  // namespace
}  // namespace trelvo
