// The folder scan on real folder trees: which files it takes, in which order, and what it counts.
#include "frontend/folder_scan.h"

#ifndef _WIN32
#include <limits.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::TempDir;

TEST(NaturalNameOrder, ComparesDigitRunsByValueAndLettersWithoutCase) {
  struct Row {
    const char* first;
    const char* second;
  };
  // Each row: `first` sorts strictly before `second`.
  const std::vector<Row> rows = {
      {"Ảnh 2.jpg", "Ảnh 10.jpg"},
      {"img9.png", "img10.png"},
      {"img 9 b.png", "img 10 a.png"},
      {"v1.2.pdf", "v1.10.pdf"},
      {"apple.pdf", "Banana.pdf"},
      {"Zebra.pdf", "zoo.pdf"},
      {"a.pdf", "a1.pdf"},
      {"A.pdf", "a.pdf"},      // tie under folding: byte order
      {"07.jpg", "7.jpg"},     // tie by value: byte order
      {"7.jpg", "08.jpg"},     // leading zeros do not count
      {"Ảnh.jpg", "Ẩnh.jpg"},  // beyond ASCII: code-point order
      {"99999999999999999999998.jpg", "99999999999999999999999.jpg"},  // beyond 64 bits
      {"x.jpg", "Ảnh.jpg"},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(natural_name_less(row.first, row.second)) << row.first << " < " << row.second;
    EXPECT_FALSE(natural_name_less(row.second, row.first)) << row.second << " < " << row.first;
  }
  EXPECT_FALSE(natural_name_less("same.pdf", "same.pdf"));
}

class FolderScanTest : public ::testing::Test {
 protected:
  void make(const std::string& relative) { make(dir, relative); }
  static void make(const TempDir& folder, const std::string& relative) {
    const std::filesystem::path p = fs_path(folder.file(relative));
    std::filesystem::create_directories(p.parent_path());
    testing::write_bytes(utf8_of(p), "x");
  }
  TempDir dir;
};

TEST_F(FolderScanTest, TakesSupportedFilesTopDownInNaturalOrderAndCountsTheRest) {
  for (const char* name :
       {"top/Ảnh 10.jpg", "top/Ảnh 2.jpg", "top/b.pdf", "top/A.docx", "top/photo_compressed.JPG",
        "top/photo_COMPRESSED.jpg", "top/.png", "top/notes.txt", "top/README", "top/sub 10/z.xlsx",
        "top/sub 2/deeper/c.pptx", "top/sub 2/y.heic", "top/sub 2/x.doc",
        "top/_tmp_extract_42/x.pdf", "top/_tmp_extract_42/skip.txt", "top/_TMP_EXTRACT_42/y.pdf"}) {
    make(name);
  }
  std::filesystem::create_directory_symlink(fs_path(dir.file("top/sub 2")),
                                            fs_path(dir.file("top/link")));
  const std::string top = dir.file("top");

  const FolderScan scan = scan_folder(top);
  const std::vector<std::string> expected = {
      top + "/A.docx",        top + "/b.pdf",        top + "/photo_COMPRESSED.jpg",
      top + "/Ảnh 2.jpg",     top + "/Ảnh 10.jpg",   top + "/_TMP_EXTRACT_42/y.pdf",
      top + "/sub 2/x.doc",   top + "/sub 2/y.heic", top + "/sub 2/deeper/c.pptx",
      top + "/sub 10/z.xlsx",
  };
  EXPECT_EQ(scan.files, expected);
  // notes.txt, README and .png (no extension); not the copy, not what the pruned folder holds.
  EXPECT_EQ(scan.skipped_unsupported, 3u);

  // Written with a trailing separator, the walk keeps the path as given.
  const FolderScan again = scan_folder(top + "/");
  ASSERT_FALSE(again.files.empty());
  EXPECT_EQ(again.files.front(), top + "/A.docx");
  EXPECT_EQ(again.files.size(), expected.size());
}

TEST_F(FolderScanTest, AStartingFolderThatCannotBeListedIsNamedWithTheReason) {
  const FolderScan scan = scan_folder(dir.file("no such folder"));
  EXPECT_TRUE(scan.files.empty());
  EXPECT_EQ(scan.skipped_unsupported, 0u);
  ASSERT_EQ(scan.unreadable.size(), 1u);
  EXPECT_EQ(scan.unreadable[0].message(),
            "Cannot read folder '" + dir.file("no such folder") + "': No such file or directory");
}

#ifndef _WIN32
TEST_F(FolderScanTest, ASubfolderWhosePathIsTooLongIsNamedAndTheRestIsStillTaken) {
  make("top/a.jpg");
  make("top/z/b.png");
  const std::string top = dir.file("top");
  testing::make_folder_too_deep_to_read(top, "deep.jpg");

  const FolderScan scan = scan_folder(top);

  EXPECT_EQ(scan.files, (std::vector<std::string>{top + "/a.jpg", top + "/z/b.png"}));
  ASSERT_EQ(scan.unreadable.size(), 1u);
  const UnreadableFolder& deep = scan.unreadable[0];
  EXPECT_EQ(deep.reason, "File name too long");
  EXPECT_TRUE(deep.path.starts_with(top + "/ddd")) << deep.path;
  // The first folder of the chain that is too long, not one above or below it.
  EXPECT_GE(deep.path.size(), std::size_t{PATH_MAX});
  EXPECT_LT(deep.path.size(), std::size_t{PATH_MAX} + 201);
}

TEST_F(FolderScanTest, ASubfolderThatTheUserMayNotListIsNamedAndTheRestIsStillTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder the walking user may not read";
  const testing::FolderForAnotherUser tree;
  if (!tree.unreachable_reason().empty()) GTEST_SKIP() << tree.unreachable_reason();
  make(tree, "top/a.jpg");
  make(tree, "top/private/secret.jpg");
  make(tree, "top/z/b.png");
  const std::string top = tree.file("top");
  std::filesystem::permissions(fs_path(top + "/private"), std::filesystem::perms::owner_all);
  const std::vector<std::string> readable = {top + "/a.jpg", top + "/z/b.png"};
  const std::string message = "Cannot read folder '" + top + "/private': Permission denied";
  const auto walk_as_another_user = [&] {
    const unsigned id = testing::FolderForAnotherUser::USER_ID;
    if (::setgid(id) != 0 || ::setuid(id) != 0) std::_Exit(2);
    const FolderScan scan = scan_folder(top);
    const bool named = scan.unreadable.size() == 1 && scan.unreadable[0].message() == message;
    std::_Exit(named && scan.files == readable ? 0 : 1);
  };
  // Permission bits do not stop root, so the walk runs as another user in a child of its own.
  EXPECT_EXIT(walk_as_another_user(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace trelvo
