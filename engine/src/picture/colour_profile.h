// The ICC colour profile that a decoder attached to a picture: its bytes and the kind of colour
// it describes, read from the profile's header alone, so that a profile no colour engine can
// parse is still told apart and carried.
#ifndef TRELVO_ENGINE_COLOUR_PROFILE_H_
#define TRELVO_ENGINE_COLOUR_PROFILE_H_

#include <string>

#include <vips/vips8>

namespace trelvo {

enum class ProfileSpace { kNone, kRgb, kGrey, kCmyk, kOther };

// The profile's bytes; empty when the picture has none.
std::string profile_bytes(const vips::VImage& image);

// The data colour space that the profile's header names ("RGB ", "GRAY", "CMYK"); kOther for any
// other space and for bytes too short to hold a header.
ProfileSpace profile_space(const vips::VImage& image);

// The rendering intent that the profile's header names, which colour-managed viewers render the
// picture with; perceptual when the header names none of the four.
VipsIntent profile_intent(const vips::VImage& image);

// The same pixels without the profile, for pixels that no longer are in its colours.
vips::VImage without_profile(const vips::VImage& image);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_COLOUR_PROFILE_H_
