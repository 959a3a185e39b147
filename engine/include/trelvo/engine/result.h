// What the engine hands back: the log lines of a file as they happen, and its outcome.
#ifndef TRELVO_ENGINE_RESULT_H_
#define TRELVO_ENGINE_RESULT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace trelvo {

// Receives one line of text per call, without a trailing line break. Called synchronously on the
// thread that runs the engine.
using LogCallback = std::function<void(const std::string&)>;

// The outcome of one file. On success `output` holds the copy's path and `error` is empty; on
// failure `new_size` is 0, `output` is empty and `error` holds the failure's message unchanged.
struct CompressionResult {
  bool success = false;
  std::uint64_t orig_size = 0;
  std::uint64_t new_size = 0;
  std::optional<std::string> output;
  std::optional<std::string> error;
  // The copy holds the input's bytes unchanged: with never_larger, what the encoders made was not
  // smaller.
  bool kept_original = false;
  // Set on success when a target size was given: 0 when the copy is within it, otherwise by how
  // many bytes the copy, the smallest that could be made, is above it.
  std::optional<std::uint64_t> target_missed_by;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_RESULT_H_
