// BMP copies, written by the engine itself.
#ifndef TRELVO_ENGINE_BMP_WRITER_H_
#define TRELVO_ENGINE_BMP_WRITER_H_

#include <string>

#include "picture/picture.h"

namespace trelvo {

// BMP: a palette BMP of 1, 4 or 8 bits for a picture of at most 256 colours without alpha (a
// palette picture of more, as fitting makes, through an adaptive palette like the PNG rule's),
// else 24 bits, or 32 with alpha. An RGB profile is embedded; grey that a grey profile describes
// goes to sRGB through it, and CMYK to sRGB as for every encoder.
std::string encode_bmp(const Picture& picture);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_BMP_WRITER_H_
