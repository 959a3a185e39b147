// Sizes and percentages as the log, the file list and the command line show them. The text
// ignores the locale: a window toolkit may have switched it to one whose decimal mark is a comma.
#ifndef TRELVO_PLATFORM_SIZE_TEXT_H_
#define TRELVO_PLATFORM_SIZE_TEXT_H_

#include <cstdint>
#include <string>

namespace trelvo {

// "1.00 MB" from 1048576 bytes on, "0.5 KB" below that.
std::string format_size(std::uint64_t bytes);

// (orig - new) / orig * 100, or 0 when orig is 0; negative when the copy grew.
double percent_reduced(std::uint64_t orig_size, std::uint64_t new_size);

// The percentage with one decimal ("93.0", "-0.0").
std::string percent_text(double percent);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SIZE_TEXT_H_
