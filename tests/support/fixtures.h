// Helpers the tests share: a scratch folder per test and photo-like pictures made with libvips.
#ifndef TRELVO_TESTS_SUPPORT_FIXTURES_H_
#define TRELVO_TESTS_SUPPORT_FIXTURES_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

namespace trelvo::testing {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  // The same under `base` instead.
  explicit TempDir(const std::filesystem::path& base);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // UTF-8 path text of `name` inside the folder.
  std::string file(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Smooth gradients with fine noise, so that quality and palette effects show. 3 bands uchar.
vips::VImage photo_like(int width, int height, int seed = 1);
// photo_like with an alpha band that runs from transparent to opaque.
vips::VImage photo_like_rgba(int width, int height, int seed = 1);

// Path of a committed fixture under tests/fixtures.
std::string fixture(std::string_view relative);

// Names in `folder` (not below it) that end in ".tmp": what a run must not leave behind.
std::vector<std::string> temporary_files_in(const std::filesystem::path& folder);

#ifndef _WIN32
// For a test that root runs in part as another user, whom permission bits stop where they never
// stop root: a fresh folder right under /tmp that every user may enter, for that user's files and
// copies of the programs it starts. The checkout, the build and $TMPDIR may each lie in a folder
// that only its owner may enter, as a home folder or one that `mktemp -d` made.
class FolderForAnotherUser : public TempDir {
 public:
  static constexpr unsigned USER_ID = 65534;  // nobody, and nogroup for the group

  FolderForAnotherUser();

  // Empty when the other user can enter the folder, else why not.
  std::string unreachable_reason() const;
  // Copies `file` (a program, with its mode) into the folder under its own name; returns the
  // copy's path.
  std::string copy_in(const std::string& file) const;
  // The command line, program first, that runs `command_line` as that user, with /tmp for its
  // temporary files and a copy of LeakSanitizer's suppressions where the environment names them.
  std::vector<std::string> as_other_user(const std::vector<std::string>& command_line) const;
};

// Nests folders below `folder` until a path through them is longer than the system takes, and
// puts `file` in the deepest: a folder that cannot be listed even by root, whom permission bits
// do not stop. TempDir removes such a tree.
void make_folder_too_deep_to_read(const std::string& folder, const std::string& file);

// Whether process `pid` still runs after up to ten seconds: one that was sent SIGKILL ends as soon
// as the kernel gets to it, and a zombie waiting for its parent to reap it does not count. Reads
// /proc.
bool still_running(const std::string& pid);
#endif

std::string read_bytes(const std::string& path);
// The image data of a PNG file, its IDAT chunks joined: the zlib stream of filtered rows that a
// PDF stores behind Flate with predictor 15.
std::string png_image_data(std::string_view png);
void write_bytes(const std::string& path, std::string_view data);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_SUPPORT_FIXTURES_H_
