/*
 * Makes and judges colour-profiled pictures by running a Python script and ImageMagick's convert
 * through the shell. Every call goes through command_output(), which returns what the program
 * wrote to its standard output and throws when it fails, so the public functions need no error
 * handling of their own.
 */
#include "tests/support/colour_profiles.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace trelvo::testing {
namespace {

std::string command_output(const std::string& command) {
  std::unique_ptr<std::FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char chunk[65536];
  // The output can be raw pixels or a profile with zero bytes in it, so it is appended by length.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) {
    output.append(chunk, n);
  }
  // release() takes the pipe from the smart pointer first; otherwise its deleter would close the
  // pipe a second time.
  if (pclose(pipe.release()) != 0) throw std::runtime_error("failed: " + command);
  return output;
}

// Keeps spaces and shell characters literal. The word itself must hold no single quote, which
// would end the quoting.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

std::string script(const std::string& arguments) {
  return command_output("/usr/bin/python3 " +
                        quoted(TRELVO_TEST_SUPPORT_DIR "/colour_profiles.py") + " " + arguments);
}

}  // namespace

// The members only hold paths; these names have to match the ones the script writes.
ColourProfiles::ColourProfiles(const TempDir& dir)
    : display_p3(dir.file("display_p3.icc")),
      linear_grey(dir.file("linear_grey.icc")),
      broken_p3(dir.file("broken_p3.icc")),
      broken_grey(dir.file("broken_grey.icc")) {
  script("profiles " + quoted(dir.path().string()));
}

void write_with_profile(const std::string& source, const std::string& mode,
                        const std::string& profile, const std::string& target) {
  script("attach " + quoted(source) + " " + mode + " " + quoted(profile) + " " + quoted(target));
}

void write_photo(const std::string& target, int width) {
  command_output("convert /usr/share/backgrounds/mate/nature/RainDrops.jpg -resize " +
                 std::to_string(width) + "x " + quoted(target));
}

std::array<double, 3> seen_difference(const std::string& a, const std::string& b) {
  const std::string first = script("seen " + quoted(a));
  const std::string second = script("seen " + quoted(b));
  // Three interleaved bytes per pixel make 48 * 48 * 3 = 6912 bytes for each picture.
  constexpr std::size_t PIXELS = 48 * 48;
  if (first.size() != 3 * PIXELS || second.size() != 3 * PIXELS) {
    throw std::runtime_error("unexpected decode of " + a + " or " + b);
  }
  std::array<double, 3> sums{};
  for (std::size_t i = 0; i < first.size(); ++i) {
    // The casts matter where char is signed: 255 against 0 would otherwise count as a difference
    // of 1.
    sums[i % 3] +=
        std::abs(static_cast<unsigned char>(first[i]) - static_cast<unsigned char>(second[i]));
  }
  for (double& sum : sums) sum /= PIXELS;
  return sums;
}

std::string embedded_profile(const std::string& path) { return script("profile " + quoted(path)); }

}  // namespace trelvo::testing
