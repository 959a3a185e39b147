// Embedded fonts cut down to the glyphs the document shows. A font embedded whole (a TrueType
// program, a bare CFF one, or an OpenType one of a simple font or of a TrueType-based composite
// font) keeps the outlines of the glyphs its text shows, at their old numbers, so that every code
// maps as before; it then carries a subset tag in its names as PDF asks. Fonts already subset, a
// form's default fonts (in which a user types new text), fonts whose use cannot be read, and
// programs that HarfBuzz cannot subset or that come out no smaller stay as they are.
#ifndef TRELVO_ENGINE_FONT_SUBSET_H_
#define TRELVO_ENGINE_FONT_SUBSET_H_

#include <cstdint>
#include <string>

#include "pdf/mupdf_call.h"
#include "trelvo/engine/result.h"

namespace trelvo {

struct SubsetFonts {
  int programs = 0;          // font programs subset
  std::uint64_t before = 0;  // their stored bytes before
  std::uint64_t after = 0;   // and after
};

// One line says how much went, when anything did.
SubsetFonts subset_fonts(MupdfContext& context, pdf_document* doc, const LogCallback& say);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_FONT_SUBSET_H_
