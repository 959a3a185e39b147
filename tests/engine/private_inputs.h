// Pictures and documents that carry private metadata, made with the programs people make them
// with (ImageMagick, exiftool, LibreOffice), and readers of the copies that share no code with
// the engine: exiftool for tags, Pillow for pixels.
#ifndef TRELVO_TESTS_ENGINE_PRIVATE_INPUTS_H_
#define TRELVO_TESTS_ENGINE_PRIVATE_INPUTS_H_

#include <string>

namespace trelvo::testing {

// A photo of the mate-backgrounds package, with its camera's EXIF and Canon maker notes.
inline constexpr const char* CAMERA_PHOTO = "/usr/share/backgrounds/mate/nature/Dune.jpg";
inline constexpr const char* A98_PROFILE = "/usr/share/color/icc/ghostscript/a98.icc";

// Runs a shell command, its output dropped; throws when it fails.
void shell(const std::string& command);

// Every tag exiftool finds, one "[GROUP] NAME : VALUE" a line, values as numbers.
std::string tags_of(const std::string& path);
// The same as exiftool's JSON: "GROUP:NAME": VALUE.
std::string json_tags_of(const std::string& path);

// Whether Pillow decodes both pictures to the same size and RGBA pixels, with the same colour
// profile.
bool same_pixels(const std::string& a, const std::string& b);

// Unpacks the ZIP package at `path` into the folder `into` with Python's zipfile.
void unpack(const std::string& path, const std::string& into);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_ENGINE_PRIVATE_INPUTS_H_
