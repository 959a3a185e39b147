#include "platform/file_io.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_tag.h"
#include "platform/utf16.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Pair;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

TEST(Utf16, NamesRoundTripWithTheirExactCodeUnits) {
  const struct {
    const char* label;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"plain", "Report.PDF", u"Report.PDF"},
      {"Vietnamese", "Báo cáo quý 3 – Kế hoạch.docx",
       u"B\u00e1o c\u00e1o qu\u00fd 3 \u2013 K\u1ebf ho\u1ea1ch.docx"},
      {"decomposed Vietnamese", "Ke\xcc\x82\xcc\x81.doc", u"Ke\u0302\u0301.doc"},
      {"outside the BMP", "\xf0\x9f\x93\x84 \xf0\x9d\x84\x9e.jpg", u"\U0001F4C4 \U0001D11E.jpg"},
      {"largest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.label;
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.label;
  }
  EXPECT_EQ(utf16_from_utf8("\xf0\x9f\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Utf16, InvalidUtf8FailsAtTheFaultInsteadOfNamingAnotherFile) {
  const struct {
    const char* label;
    std::string bytes;
    std::size_t position;
  } cases[] = {
      {"stray continuation byte", "ab\x80.jpg", 2},
      {"lead byte without its continuation", "K\xe1\xba.doc", 1},
      {"sequence cut off at the end", "x\xe1\xba", 1},
      // An overlong slash would turn "..\xc0\xaf" into a step up the folder tree.
      {"overlong slash",
       "..\xc0\xaf"
       "secret",
       2},
      {"overlong NUL", "a\xc0\x80", 1},
      {"encoded surrogate", "\xed\xa0\x80", 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
      {"byte that starts nothing", "a\xff", 1},
      {"Latin-1 text", "B\xe1o c\xe1o", 1},
  };
  for (const auto& c : cases) {
    try {
      utf16_from_utf8(c.bytes);
      ADD_FAILURE() << c.label << ": converted";
    } catch (const InvalidTextError& e) {
      EXPECT_EQ(e.position(), c.position) << c.label;
      EXPECT_THAT(e.what(), HasSubstr("not valid UTF-8")) << c.label;
    }
  }
}

TEST(Utf16, LoneSurrogatesFail) {
  for (const std::u16string& text : {std::u16string{u'a', 0xD800}, std::u16string{0xDC00, u'b'},
                                     std::u16string{0xD800, 0xD800}}) {
    EXPECT_THROW(utf8_from_utf16(text), InvalidTextError);
  }
}

// A folder holding a file that a planted link points to, and the link.
class PlantedLink : public ::testing::Test {
 protected:
  void SetUp() override { write_bytes(target_, "the link's target"); }

  void plant(const std::string& at) { fs::create_symlink(fs_path(target_), fs_path(at)); }
  void expect_target_untouched() { EXPECT_EQ(read_bytes(target_), "the link's target"); }

  TempDir dir_;
  const std::string target_ = dir_.file("precious.txt");
};

TEST_F(PlantedLink, ExclusiveCreateRefusesEveryTakenName) {
  const std::string link = dir_.file("link.tmp");
  plant(link);
  EXPECT_EQ(create_new_file(link), std::errc::file_exists);
  expect_target_untouched();

  const std::string dangling = dir_.file("dangling.tmp");
  fs::create_symlink(fs_path(dir_.file("not-yet.txt")), fs_path(dangling));
  EXPECT_EQ(create_new_file(dangling), std::errc::file_exists);
  EXPECT_FALSE(file_exists(dir_.file("not-yet.txt")));

  EXPECT_EQ(create_new_file(target_), std::errc::file_exists);
  expect_target_untouched();

  const std::string fresh = dir_.file("fresh.tmp");
  EXPECT_FALSE(create_new_file(fresh));
  EXPECT_EQ(read_bytes(fresh), "");
  EXPECT_EQ(create_new_file(dir_.file("no/such/folder.tmp")), std::errc::no_such_file_or_directory);
}

TEST_F(PlantedLink, WritingByNameRefusesALinkAndReadingFollowsIt) {
  const std::string link = dir_.file("link.bin");
  plant(link);
  for (const char* mode : {"wb", "r+b", "ab"}) {
    try {
      open_file(link, mode);
      ADD_FAILURE() << mode << ": opened";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("symbolic link")) << mode;
    }
  }
  EXPECT_THROW(write_file(link, "overwritten"), std::runtime_error);
  expect_target_untouched();
  EXPECT_EQ(read_file(link), "the link's target");
}

TEST_F(PlantedLink, CommitReplacesALinkAtTheFinalNameAndNotItsTarget) {
  const std::string final_path = dir_.file("out_compressed.jpg");
  plant(final_path);
  PendingFile pending(final_path);
  write_file(pending.temp_path(), "the new copy");
  pending.commit();

  EXPECT_FALSE(fs::is_symlink(fs_path(final_path)));
  EXPECT_EQ(read_bytes(final_path), "the new copy");
  expect_target_untouched();
}

std::vector<std::pair<std::string, bool>>* observed = nullptr;

void record_temporary_path(const std::string& path, bool created) {
  observed->emplace_back(path, created);
}

class PendingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    observed = &events_;
    set_temporary_path_observer(record_temporary_path);
  }
  void TearDown() override {
    set_temporary_path_observer(nullptr);
    observed = nullptr;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      out.push_back(entry.path().filename().string());
    }
    return out;
  }

  TempDir dir_;
  std::vector<std::pair<std::string, bool>> events_;
};

TEST_F(PendingFileTest, ShortNewNameBesideTheFinalPathThatOnlyCommitMovesIntoPlace) {
  const std::string final_path = dir_.file("report_compressed.pdf");
  write_bytes(final_path, "the earlier copy");
  PendingFile pending(final_path);

  EXPECT_EQ(fs_path(pending.temp_path()).parent_path(), dir_.path());
  EXPECT_THAT(fs_path(pending.temp_path()).filename().string(),
              MatchesRegex("\\.trv-" + this_process_tag() + "-[0-9a-z]{4}\\.tmp"));
  EXPECT_EQ(read_bytes(pending.temp_path()), "");
  write_file(pending.temp_path(), "the new copy");
  EXPECT_EQ(read_bytes(final_path), "the earlier copy");

  pending.commit();
  EXPECT_EQ(read_bytes(final_path), "the new copy");
  EXPECT_THAT(names(), ElementsAre("report_compressed.pdf"));
  EXPECT_THAT(events_, ElementsAre(std::pair(pending.temp_path(), true),
                                   std::pair(pending.temp_path(), false)));
}

TEST_F(PendingFileTest, DiscardAndDestructionRemoveTheTemporaryFileAndKeepTheEarlierCopy) {
  const std::string final_path = dir_.file("a_compressed.png");
  write_bytes(final_path, "the earlier copy");
  std::string discarded;
  std::string dropped;
  {
    PendingFile first(final_path);
    write_file(first.temp_path(), "half a copy");
    first.discard();
    discarded = first.temp_path();
    PendingFile second(final_path);
    dropped = second.temp_path();
    EXPECT_NE(dropped, discarded);
  }
  EXPECT_THAT(names(), ElementsAre("a_compressed.png"));
  EXPECT_EQ(read_bytes(final_path), "the earlier copy");
  EXPECT_THAT(events_, ElementsAre(std::pair(discarded, true), std::pair(discarded, false),
                                   std::pair(dropped, true), std::pair(dropped, false)));
}

TEST_F(PendingFileTest, AFolderThatCannotTakeAFileFailsNamingTheCopy) {
  const std::string final_path = dir_.file("missing/x_compressed.jpg");
  try {
    PendingFile pending(final_path);
    ADD_FAILURE() << "created " << pending.temp_path();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write '" + final_path + "': No such file or directory");
  }
  // The name is told before the file is made, and withdrawn when it could not be.
  ASSERT_THAT(events_, ElementsAre(Pair(_, true), Pair(_, false)));
  EXPECT_EQ(events_[0].first, events_[1].first);
}

TEST_F(PendingFileTest, AFinalPathWithoutAFolderGetsItsTemporaryFileInTheCurrentOne) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  {
    PendingFile pending("plain_compressed.bmp");
    EXPECT_EQ(fs_path(pending.temp_path()).parent_path(), fs::path());
    write_file(pending.temp_path(), "copy");
    pending.commit();
  }
  fs::current_path(before);
  EXPECT_EQ(read_bytes(dir_.file("plain_compressed.bmp")), "copy");
}

#ifndef _WIN32
// Sets the process's umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(before_); }

 private:
  mode_t before_;
};

struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t mode_of(const std::string& path) { return status_of(path).st_mode & 07777; }

TEST_F(PendingFileTest, TheCopyTakesTheInputsBitsWithinTheUmaskAndIsPrivateUntilThen) {
  const struct {
    mode_t input;
    mode_t umask;
    mode_t copy;
  } cases[] = {
      {0600, 0022, 0600},
      {0640, 0022, 0640},
      {0444, 0022, 0444},
      // Never more than a new file of the user's would get.
      {0666, 0022, 0644},
      {0644, 0077, 0600},
      // Setuid, setgid and sticky are not the data's to pass on.
      {07755, 0022, 0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + " under umask " + std::to_string(c.umask));
    const ScopedUmask umask(c.umask);
    const std::string input = dir_.file("in.jpg");
    const std::string final_path = dir_.file("in_compressed.jpg");
    write_bytes(input, "input");
    ASSERT_EQ(::chmod(input.c_str(), c.input), 0);
    PendingFile pending(final_path, input);
    EXPECT_EQ(mode_of(pending.temp_path()), 0600u);
    write_file(pending.temp_path(), "copy");

    pending.commit();

    EXPECT_EQ(mode_of(final_path), c.copy);
    EXPECT_EQ(read_bytes(final_path), "copy");
    fs::remove(fs_path(input));
  }
}

TEST_F(PendingFileTest, AFileARoutePutAtTheTemporaryNameStillTakesTheInputsAccess) {
  const ScopedUmask umask(0022);
  const std::string input = dir_.file("in.doc");
  write_bytes(input, "input");
  ASSERT_EQ(::chmod(input.c_str(), 0600), 0);
  PendingFile pending(dir_.file("in_compressed.doc"), input);
  const std::string produced = dir_.file("converter-output.doc");
  write_bytes(produced, "converted");
  ASSERT_EQ(::chmod(produced.c_str(), 0644), 0);
  fs::rename(fs_path(produced), fs_path(pending.temp_path()));

  pending.commit();

  EXPECT_EQ(mode_of(dir_.file("in_compressed.doc")), 0600u);
}

TEST_F(PendingFileTest, TheCopyTakesTheInputsOwnerAndGroupWhereTheProcessMayGiveThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string input = dir_.file("in.png");
  write_bytes(input, "input");
  ASSERT_EQ(::chown(input.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(input.c_str(), 0640), 0);
  PendingFile pending(dir_.file("in_compressed.png"), input);
  write_file(pending.temp_path(), "copy");

  pending.commit();

  const struct stat copy = status_of(dir_.file("in_compressed.png"));
  EXPECT_EQ(copy.st_uid, 65534u);
  EXPECT_EQ(copy.st_gid, 65534u);
  EXPECT_EQ(copy.st_mode & 0777, 0640u);
}

TEST_F(PendingFileTest, ACopyThatCannotHaveTheInputsGroupHasNoGroupBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an input of a group the user is not in";
  const testing::FolderForAnotherUser folder;
  if (!folder.unreachable_reason().empty()) GTEST_SKIP() << folder.unreachable_reason();
  const std::string input = folder.file("in.png");
  write_bytes(input, "input");
  ASSERT_EQ(::chown(input.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(input.c_str(), 0664), 0);
  fs::permissions(folder.path(), fs::perms::all);
  // A user outside the input's group, in a child of its own.
  EXPECT_EXIT(
      {
        ::umask(0);
        const unsigned id = testing::FolderForAnotherUser::USER_ID;
        if (::setgid(id) != 0 || ::setuid(id) != 0) std::_Exit(2);
        PendingFile pending(folder.file("in_compressed.png"), input);
        write_file(pending.temp_path(), "copy");
        pending.commit();
        std::_Exit(mode_of(folder.file("in_compressed.png")) == 0604 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

#ifndef _WIN32
// A worker's libraries open their input several times at once (qpdf and MuPDF side by side, a
// picture's decoder beside its checks): every stream over the one descriptor keeps a position of
// its own, and the descriptor's own is left where it was.
TEST(ReadSourceTest, StreamsOverOneDescriptorNeverMoveEachOther) {
  const testing::TempDir dir;
  const std::string path = dir.file("input.bin");
  testing::write_bytes(path, "0123456789abcdef");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const ReadSource source = ReadSource::descriptor(fd, "shown name.bin");
  EXPECT_EQ(source.size(), 16u);
  EXPECT_EQ(source.head(4), "0123");
  const UniqueFile a = source.open();
  const UniqueFile b = source.open();
  char chunk[4] = {};
  ASSERT_EQ(std::fread(chunk, 1, 4, a.get()), 4u);
  ASSERT_EQ(file_seek(b.get(), -4, SEEK_END), 0);
  EXPECT_EQ(file_tell(b.get()), 12);
  char tail[4] = {};
  ASSERT_EQ(std::fread(tail, 1, 4, b.get()), 4u);
  EXPECT_EQ(std::string(tail, 4), "cdef");
  ASSERT_EQ(std::fread(chunk, 1, 4, a.get()), 4u);
  EXPECT_EQ(std::string(chunk, 4), "4567");
  EXPECT_EQ(source.read_all(), "0123456789abcdef");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
}
#endif

}  // namespace
}  // namespace trelvo
