// The compression engine's entry: one input file in, its "_compressed" copy beside it out.
//
// The engine knows nothing of any window. Paths are UTF-8 text throughout.
#ifndef TRELVO_ENGINE_COMPRESS_H_
#define TRELVO_ENGINE_COMPRESS_H_

#include <string>

#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// Writes the compressed copy of `input_file` and reports the outcome. Never throws.
// `threads` is how many threads the file may use: a document spends them on re-encoding several
// of its pictures at once. The copy and the log lines are the same whatever the number.
CompressionResult compress_file(const std::string& input_file, const CompressSettings& settings,
                                const LogCallback& log = {}, int threads = 1);

// compress_file writing the copy at `output_file`, whose folder must exist, in place of beside
// the input. A path that names the input itself fails the file.
CompressionResult compress_file_to(const std::string& input_file, const std::string& output_file,
                                   const CompressSettings& settings, const LogCallback& log = {},
                                   int threads = 1);

// What a confined worker is given of one file on POSIX (Windows workers are given names so far):
// its input open for reading and the copy's temporary file open for writing, both made by its
// parent, which alone gives the copy its name; the names are only shown (and the input's tells
// its kind).
struct CopyDescriptors {
  int input = -1;
  std::string input_name;
  int copy = -1;
  std::string copy_name;
};

// compress_file reading and writing only through these descriptors; the routes' temporary files
// go in the process's temporary folder. The copy's file is replaced whole, or left as it was
// when the file fails; its dates are left to whoever opened it, as only the file's owner may set
// them (keep_dates is theirs to honour).
CompressionResult compress_descriptors(const CopyDescriptors& files,
                                       const CompressSettings& settings,
                                       const LogCallback& log = {}, int threads = 1);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_COMPRESS_H_
