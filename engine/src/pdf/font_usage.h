// Which glyphs of which fonts a PDF shows: the strings of every page's content, of the forms,
// tiling patterns and soft masks these draw, of every appearance stream of the pages' annotations
// and of the glyph procedures of the Type 3 fonts they use, read by MuPDF's interpreter and mapped
// through each font's encoding as MuPDF maps them when it draws the page.
#ifndef TRELVO_ENGINE_FONT_USAGE_H_
#define TRELVO_ENGINE_FONT_USAGE_H_

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/mupdf_call.h"

namespace trelvo {

struct GlyphUse {
  std::set<unsigned> glyphs;  // glyph numbers in the font program, as MuPDF maps the codes
  std::set<unsigned> codes;   // of a simple font, the one-byte codes shown
};

// Fonts are keyed by their resolved dictionary (for a composite font, the Type 0 dictionary);
// the objects stay valid while the document lives and nothing replaces them.
struct FontUses {
  std::unordered_map<pdf_obj*, GlyphUse> shown;
  // Fonts named by a content stream that could not be read to its end without a complaint from
  // MuPDF, or that a font of unknown identity may stand for: what they show is not known.
  std::unordered_set<pdf_obj*> unknown;
  // False when even the fonts of such a stream could not be told: nothing is known then.
  bool complete = true;
};

FontUses shown_fonts(MupdfContext& context, pdf_document* doc);

// The fonts that a resource dictionary names, resolved.
std::vector<pdf_obj*> fonts_of(fz_context* ctx, pdf_obj* resources);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_FONT_USAGE_H_
