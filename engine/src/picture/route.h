// Picture files (JPEG, PNG, WebP, HEIF, TIFF, BMP): decoded, fitted within the longest side
// allowed, and encoded anew in the format of the input's extension.
#ifndef TRELVO_ENGINE_PICTURE_ROUTE_H_
#define TRELVO_ENGINE_PICTURE_ROUTE_H_

#include "route_request.h"

namespace trelvo {

// An animation keeps its first frame and a HEIF image sequence its primary image, each said in
// the log. The bytes written are the copy's pictures' bytes.
void compress_picture(const RouteRequest& request);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_ROUTE_H_
