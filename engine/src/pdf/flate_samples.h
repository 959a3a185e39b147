// The samples of an 8-bit image stored behind Flate, PNG row predictors undone, decoded without
// MuPDF so that any thread may do it, and samples deflated so. Only well-formed data is taken: for
// anything else the answer is nothing, and MuPDF's own decoder then decides what the data mean and
// how they fail.
#ifndef TRELVO_ENGINE_FLATE_SAMPLES_H_
#define TRELVO_ENGINE_FLATE_SAMPLES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

struct FlateLayout {
  int width;
  int height;
  int components;  // samples per pixel, 8 bits each
  // Each row starts with a PNG filter type (a PDF predictor of 10 to 15).
  bool png_rows;
};

// The rows of `layout`, top to bottom, without padding. Nothing when the zlib stream fails or
// ends before the last row, or a row names a filter type PNG does not have; nothing at once,
// before anything is held, when `data` are too short to inflate to that many rows at all.
std::optional<std::vector<unsigned char>> flate_samples(std::string_view data,
                                                        const FlateLayout& layout);

// The reverse of flate_samples for `layout` with png_rows: `samples`, rows top to bottom without
// padding, each behind the PNG filter type that leaves its bytes smallest, deflated as a zlib
// stream.
std::string deflated_rows(const unsigned char* samples, const FlateLayout& layout);

// The most bytes that `deflated` bytes of a zlib stream can inflate to.
std::uint64_t most_inflated_bytes(std::uint64_t deflated);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_FLATE_SAMPLES_H_
