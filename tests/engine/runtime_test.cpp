#include "trelvo/engine/runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <vips/vips8>

namespace trelvo {
namespace {

// The test's main has started the engine as a worker does. Of libvips' modules only HEIF's is
// loaded: the others would map ImageMagick, poppler, OpenSlide and JPEG XL into every worker,
// and take half of the image library's start-up, for loaders the engine never calls.
TEST(EngineRuntime, OnlyTheHeifModuleOfTheImageLibraryIsLoaded) {
  EXPECT_NE(vips_type_find("VipsOperation", "heifload_source"), 0u);
  EXPECT_NE(vips_type_find("VipsOperation", "heifsave_target"), 0u);
  for (const char* absent : {"magickload", "pdfload", "openslideload", "jxlload"}) {
    EXPECT_EQ(vips_type_find("VipsOperation", absent), 0u) << absent;
  }
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* library : {"libMagickCore", "libpoppler", "libopenslide", "libjxl"}) {
      EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace trelvo
