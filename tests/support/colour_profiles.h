// Colour-profiled test pictures and a profile-aware judge, both from PIL and Little CMS rather
// than from the engine's own libraries (see colour_profiles.py beside this file).
#ifndef TRELVO_TESTS_SUPPORT_COLOUR_PROFILES_H_
#define TRELVO_TESTS_SUPPORT_COLOUR_PROFILES_H_

#include <array>
#include <string>

#include "tests/support/fixtures.h"

namespace trelvo::testing {

// ICC profiles written into a test's folder: Display P3, grey with a linear tone curve (far from
// sRGB's), and the two with their tag data spoilt, which PNG and JPEG readers keep but no colour
// engine can use.
struct ColourProfiles {
  explicit ColourProfiles(const TempDir& dir);
  std::string display_p3;
  std::string linear_grey;
  std::string broken_p3;
  std::string broken_grey;
};

// Writes `source`'s pixels in `mode` ("RGB", "RGBA", "L", "LA", "CMYK", or "P": a palette of 200
// colours) with `profile` embedded, through PIL, as the kind that `target`'s name says, or that
// a prefix such as "JPEG:" names.
void write_with_profile(const std::string& source, const std::string& mode,
                        const std::string& profile, const std::string& target);

// A real photo of `width` pixels across as a PNG without a profile, to take pixels from.
void write_photo(const std::string& target, int width);

// The mean difference per channel, in levels, of two pictures as a person sees them: converted
// to sRGB through their embedded profiles and shrunk to 48 x 48, so that a lost or misread
// profile shows as a shifted colour while re-encoding and dithering do not.
std::array<double, 3> seen_difference(const std::string& a, const std::string& b);

// The bytes of the ICC profile embedded in the file, as PIL (for BMP and HEIF, ImageMagick) reads
// them; empty without one.
std::string embedded_profile(const std::string& path);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_SUPPORT_COLOUR_PROFILES_H_
