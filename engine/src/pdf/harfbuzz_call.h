// The one bridge to HarfBuzz, whose subsetter cuts an embedded font program down to the glyphs a
// document shows. HarfBuzz reports failure by returning empty objects; here that becomes
// HarfBuzzError. No HarfBuzz type crosses this header.
#ifndef TRELVO_ENGINE_HARFBUZZ_CALL_H_
#define TRELVO_ENGINE_HARFBUZZ_CALL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

class HarfBuzzError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FontProgramKind {
  Sfnt,     // TrueType or OpenType, as /FontFile2 and /FontFile3 /OpenType hold them
  BareCff,  // a CFF font without an OpenType wrapper, as /FontFile3 /Type1C holds it
};

// A font program read by HarfBuzz from a copy of its bytes.
class FontProgram {
 public:
  // Throws HarfBuzzError when HarfBuzz finds no glyphs in it.
  FontProgram(std::string_view bytes, FontProgramKind kind);
  FontProgram(const FontProgram&) = delete;
  FontProgram& operator=(const FontProgram&) = delete;
  ~FontProgram();

  unsigned glyph_count() const;
  // The glyph that the font's own character map gives `unicode`.
  std::optional<unsigned> glyph_of(std::uint32_t unicode) const;
  // The glyph of that PostScript name, from the font's glyph names.
  std::optional<unsigned> glyph_named(const std::string& name) const;

  // The program again, of the same kind, holding the outlines of `glyphs` and of glyph 0 (and of
  // the glyphs those are built from) only, every glyph at its old number. The character map stays
  // as it was and the kept glyphs keep their names; layout tables, which a PDF never uses, go.
  // Throws HarfBuzzError when HarfBuzz cannot subset the program.
  std::string subset(const std::vector<unsigned>& glyphs) const;

 private:
  struct Owners;
  std::unique_ptr<Owners> owners_;
  FontProgramKind kind_;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_HARFBUZZ_CALL_H_
