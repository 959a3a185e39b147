// The Office route, as a Word package: the three kinds differ only in their media folder.
#include <cstddef>
#include <cstdint>

#include "fuzz/engine_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trelvo::fuzz::prepare_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trelvo::fuzz::compress_as_file(data, size, ".docx");
  return 0;
}
