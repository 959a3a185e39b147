// What every fuzz target does with one input: writes it as a file of the route's kind, runs the
// engine's entry on it, and aborts when the outcome breaks a promise the engine makes whatever
// the input: a failure has a message of one line, the input is untouched, a success has its copy,
// and with never_larger that copy is not larger than the input.
#ifndef TRELVO_FUZZ_ENGINE_HARNESS_H_
#define TRELVO_FUZZ_ENGINE_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelvo::fuzz {

// Once per process, before the first input.
void prepare_engine();

// Runs compress_file on `data` saved as "in" + `extension` in a folder of this process, with
// never_larger and strip_private for a third of the inputs.
void compress_as_file(const std::uint8_t* data, std::size_t size, std::string_view extension);

}  // namespace trelvo::fuzz

#endif  // TRELVO_FUZZ_ENGINE_HARNESS_H_
