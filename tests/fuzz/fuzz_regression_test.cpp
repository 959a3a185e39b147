// Inputs on which fuzzing found a fault, each run through the engine's entry under the name of the
// route it was found on. Whatever such a file holds, the engine must come back with either a copy
// or a failure with a message of one line, and leave the input as it was; in the sanitizer build
// a memory fault or leak on the way fails the test too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/file_io.h"
#include "tests/support/fixtures.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Finding {
  const char* fixture;   // under tests/fixtures
  const char* saved_as;  // the extension that picks the route
  const char* found;     // what went wrong before the mend
  const char* message;   // a part of the failure's message; empty: the file must succeed
};

const Finding FINDINGS[] = {
    {"bmp/q_rgb24png.bmp", ".bmp",
     "the image library's message of several lines reached the log as several lines",
     "holds a PNG stream"},
};

TEST(FuzzFindings, EachComesBackAsACopyOrAOneLineFailureAndLeavesTheInput) {
  for (const Finding& f : FINDINGS) {
    SCOPED_TRACE(std::string(f.fixture) + " (" + f.found + ")");
    testing::TempDir dir;
    const std::string bytes = testing::read_bytes(testing::fixture(f.fixture));
    const std::string input = dir.file(std::string("finding") + f.saved_as);
    testing::write_bytes(input, bytes);

    const CompressionResult result = compress_single_file(input, 60, 512);
    if (*f.message == '\0') {
      EXPECT_TRUE(result.success) << result.error.value_or("");
      ASSERT_TRUE(result.output.has_value());
      EXPECT_EQ(file_size_of(*result.output), result.new_size);
    } else {
      EXPECT_FALSE(result.success);
      const std::string error = result.error.value_or("");
      EXPECT_THAT(error, HasSubstr(f.message));
      EXPECT_THAT(error, Not(HasSubstr("\n")));
      EXPECT_FALSE(result.output.has_value());
    }
    EXPECT_EQ(testing::read_bytes(input), bytes);
  }
}

}  // namespace
}  // namespace trelvo
