/*
 * Runs external programs through the shell and returns or judges what they print. Paths are put
 * into the commands between single quotes, so a path must not hold a single quote itself.
 */
#include "tests/engine/private_inputs.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/file_io.h"
#include "tests/engine/pdf_fixtures.h"

namespace trelvo::testing {

void shell(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

std::string tags_of(const std::string& path) {
  return command_output("exiftool -a -u -n -G1 -s '" + path + "'");
}

std::string json_tags_of(const std::string& path) {
  return command_output("exiftool -j -a -u -n -G1 '" + path + "'");
}

bool same_pixels(const std::string& a, const std::string& b) {
  // Python's print ends its output with a newline, hence "same\n"; anything else that comes back,
  // an empty output included, counts as different. The script compares the sizes first, as equal
  // byte counts alone would not tell 2 x 3 from 3 x 2.
  return command_output(
             "/usr/bin/python3 -c 'import sys; from PIL import Image; "
             "p = [Image.open(f) for f in sys.argv[1:]]; "
             "same = p[0].size == p[1].size and "
             "p[0].convert(\"RGBA\").tobytes() == p[1].convert(\"RGBA\").tobytes() and "
             "p[0].info.get(\"icc_profile\") == p[1].info.get(\"icc_profile\"); "
             "print(\"same\" if same else \"different\")' '" +
             a + "' '" + b + "'") == "same\n";
}

void unpack(const std::string& path, const std::string& into) {
  shell(
      "/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall("
      "sys.argv[2])' '" +
      path + "' '" + into + "'");
}

}  // namespace trelvo::testing
