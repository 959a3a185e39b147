/*
 * Checks whether the first bytes of a file fit the route of its kind, by comparing them with the
 * signatures that the route accepts.
 */
#include "trelvo/engine/kinds.h"

#include <string_view>

#include "bytes.h"

namespace trelvo {
namespace {

bool opens_as_picture(std::string_view head) {
  // The lengths are given because both signatures hold a NUL byte, where a view made from the bare
  // literal would stop.
  constexpr std::string_view TIFF_LITTLE("II*\0", 4);
  constexpr std::string_view TIFF_BIG("MM\0*", 4);
  // The size checks must come before substr, which throws when its start lies past the end of a
  // short head.
  return head.starts_with(JPEG_SIGNATURE) || head.starts_with(PNG_SIGNATURE) ||
         head.starts_with(TIFF_LITTLE) || head.starts_with(TIFF_BIG) || head.starts_with("BM") ||
         (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") ||
         (head.size() >= 8 && head.substr(4, 4) == "ftyp");
}

}  // namespace

bool opens_as_copy_of(const FileKind& kind, std::string_view head) {
  switch (kind.route) {
    case Route::kPicture:
      return opens_as_picture(head);
    case Route::kPdf:
      // Readers look for the header anywhere in the first kilobyte.
      return head.find(PDF_SIGNATURE) != std::string_view::npos;
    case Route::kOffice:
      return head.starts_with(ZIP_SIGNATURE);
    case Route::kWord:
      return head.starts_with(OLE_SIGNATURE);
  }
  return false;
}

}  // namespace trelvo
