// Sizes and percentages as every front end shows them.
#include "platform/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace trelvo {
namespace {

// 1048575 / 1024 is 1023.999, which rounds to "1024.0 KB" because the unit is chosen from the
// bytes and not from the rounded text. No unit follows MB: 5 GiB is 5120 MB.
TEST(FormatSize, SwitchesToMegabytesAtOneMebibyte) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0.0 KB"},
      {500, "0.5 KB"},
      {1024, "1.0 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.00 MB"},
      {1572864, "1.50 MB"},
      {5ull << 30, "5120.00 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// An original size of 0 gives 0 instead of a division by zero; 200 to 50 saves 150 / 200, or 75 %.
TEST(PercentReduced, IsZeroForEmptyInputsAndNegativeWhenTheCopyGrew) {
  EXPECT_DOUBLE_EQ(percent_reduced(0, 10), 0.0);
  EXPECT_DOUBLE_EQ(percent_reduced(200, 50), 75.0);
  EXPECT_DOUBLE_EQ(percent_reduced(100, 150), -50.0);
}

TEST(PercentText, IsWrittenWithAPointWhateverTheLocale) {
  EXPECT_EQ(percent_text(93.04), "93.0");
  EXPECT_EQ(percent_text(-0.04), "-0.0");
  EXPECT_EQ(percent_text(100.0), "100.0");
}

}  // namespace
}  // namespace trelvo
