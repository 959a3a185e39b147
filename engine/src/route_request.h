// What a route is asked to do: one input file, where its copy goes, and how it is compressed.
#ifndef TRELVO_ENGINE_ROUTE_REQUEST_H_
#define TRELVO_ENGINE_ROUTE_REQUEST_H_

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

class FittedPictures;
class InputRenders;

// Lives only for the call of a route, whose caller holds the settings and the log. A route writes
// the whole copy at `output`, replacing any file there, or throws; it carries `settings` whole to
// every picture it re-encodes, so that each option reaches them all.
struct RouteRequest {
  // What the route reads of the input: through a descriptor in a worker, which has no name of it
  // to open; its name tells its kind and is shown.
  const ReadSource& input;
  // The temporary file that becomes the copy.
  std::string output;
  const CompressSettings& settings;
  const LogCallback& log;
  // How many threads the file may use; the copy and the log are the same with any number.
  int threads = 1;
  // Where a route adds the bytes of the pictures it wrote into the copy, which lower settings
  // could shrink; null when nobody asks. The .doc route does not tell.
  std::uint64_t* picture_bytes = nullptr;
  // Pictures decoded and fitted by an earlier pass over the same input, for a route to start
  // from; null when the file is made once.
  FittedPictures* fitted = nullptr;
  // With settings.strip_private and settings.never_larger, where a route notes that the input
  // held private metadata that the copy leaves out, or may have held some: the input's own bytes
  // then cannot stand in for a copy that is not smaller. Null when nobody asks; the .doc route
  // does not tell.
  bool* held_private = nullptr;
  // The input's pages as an earlier pass's check of a PDF copy rendered them; null when the file
  // is made once.
  InputRenders* input_renders = nullptr;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_ROUTE_REQUEST_H_
