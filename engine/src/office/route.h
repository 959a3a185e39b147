// Office Open XML packages (.docx, .pptx, .xlsx): copies the package entry by entry, re-encoding
// only the PNG and JPEG pictures under the media folder. With never_larger, a picture whose new
// bytes are not smaller than its stored ones keeps those, and the log says so. With strip_private,
// the authors, the last editor, the company and the manager leave the property parts, and with
// both the stored bytes that a picture keeps are those without their private segments, which its
// new bytes are weighed against; a picture whose segments cannot be removed so is re-encoded.
// With convert_photos, a PNG photo whose JPEG is much smaller becomes a JPEG part (see
// CompressSettings::convert_photos).
#ifndef TRELVO_ENGINE_OFFICE_ROUTE_H_
#define TRELVO_ENGINE_OFFICE_ROUTE_H_

#include "route_request.h"

namespace trelvo {

// The pictures re-encoded are those under the media folder of the input's kind, which its name
// tells. Up to `request.threads` pictures are re-encoded at once; the package and the log come
// out as with one thread.
void compress_office(const RouteRequest& request);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_OFFICE_ROUTE_H_
