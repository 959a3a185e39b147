/*
 * Both text functions go through one std::to_chars helper that rounds to a fixed number of
 * decimals, while the arithmetic before it is done in double.
 */
#include "platform/size_text.h"

#include <charconv>

namespace trelvo {
namespace {

std::string fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so 400 leaves room for a sign and the one
  // or two decimals asked for here.
  char text[400];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, written.ptr);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  const bool mega = bytes >= 1048576;
  const double value = static_cast<double>(bytes) / (mega ? 1048576.0 : 1024.0);
  return fixed(value, mega ? 2 : 1) + (mega ? " MB" : " KB");
}

double percent_reduced(std::uint64_t orig_size, std::uint64_t new_size) {
  if (orig_size == 0) return 0.0;
  // Both sizes become double before the subtraction, as unsigned 100 - 150 would wrap instead of
  // giving -50.
  return (static_cast<double>(orig_size) - static_cast<double>(new_size)) /
         static_cast<double>(orig_size) * 100.0;
}

std::string percent_text(double percent) { return fixed(percent, 1); }

}  // namespace trelvo
