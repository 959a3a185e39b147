#include "pdf/font_subset.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/font_usage.h"
#include "pdf/harfbuzz_call.h"
#include "platform/size_text.h"

namespace trelvo {
namespace {

// Where a font's program is, and whether it is of a kind that is subset here.
struct FontFile {
  pdf_obj* described = nullptr;   // the dictionary holding the descriptor: for a composite font
                                  // its descendant, else the font itself
  pdf_obj* descriptor = nullptr;  // resolved
  pdf_obj* file = nullptr;        // the program's stream, as the descriptor refers to it
  int num = 0;                    // its object number; 0 when the font embeds no program
  bool supported = false;
  bool bare_cff = false;
  bool length1 = false;  // /FontFile2, which states the program's length
};

bool tagged(const char* name) {
  if (name == nullptr) return false;
  for (int i = 0; i < 6; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return false;
  }
  return name[6] == '+';
}

// Runs inside mupdf_call().
FontFile file_of(fz_context* c, pdf_obj* font) {
  FontFile found;
  pdf_obj* const subtype = pdf_dict_get(c, font, PDF_NAME(Subtype));
  const bool simple = !pdf_name_eq(c, subtype, PDF_NAME(Type0));
  found.described =
      simple ? font
             : pdf_resolve_indirect(
                   c, pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0));
  found.descriptor =
      pdf_resolve_indirect(c, pdf_dict_get(c, found.described, PDF_NAME(FontDescriptor)));
  pdf_obj* const file2 = pdf_dict_get(c, found.descriptor, PDF_NAME(FontFile2));
  pdf_obj* const file3 = pdf_dict_get(c, found.descriptor, PDF_NAME(FontFile3));
  found.file = file2 != nullptr ? file2 : file3;
  if (found.file == nullptr) found.file = pdf_dict_get(c, found.descriptor, PDF_NAME(FontFile));
  found.num = pdf_is_indirect(c, found.file) && pdf_is_stream(c, found.file)
                  ? pdf_to_num(c, found.file)
                  : 0;
  if (found.num == 0) return found;
  pdf_obj* const described_type = pdf_dict_get(c, found.described, PDF_NAME(Subtype));
  const bool truetype = simple ? pdf_name_eq(c, described_type, PDF_NAME(TrueType))
                               : pdf_name_eq(c, described_type, PDF_NAME(CIDFontType2));
  const bool type1 = simple && (pdf_name_eq(c, described_type, PDF_NAME(Type1)) ||
                                pdf_name_eq(c, described_type, PDF_NAME(MMType1)));
  pdf_obj* const program_type = pdf_dict_get(c, file3, PDF_NAME(Subtype));
  const bool opentype = file3 != nullptr && pdf_name_eq(c, program_type, PDF_NAME(OpenType));
  found.length1 = file2 != nullptr;
  found.bare_cff = file2 == nullptr && type1 && pdf_name_eq(c, program_type, PDF_NAME(Type1C));
  found.supported = (file2 != nullptr && truetype) || found.bare_cff ||
                    (file2 == nullptr && opentype && (truetype || type1));
  found.supported = found.supported &&
                    !tagged(pdf_to_name(c, pdf_dict_get(c, found.described, PDF_NAME(BaseFont))));
  return found;
}

// The glyphs that other readers than MuPDF may map a simple font's codes to: by the glyph names
// of its encoding (through the font's glyph names, or through the character map from the names'
// Unicode values), and by the code itself in a symbolic character map. The character map stays as
// it is, so every glyph that any of these finds is kept.
void add_encoded_glyphs(fz_context* ctx, pdf_obj* font, const FontProgram& program,
                        const std::set<unsigned>& codes, std::set<unsigned>& glyphs) {
  const char* names[256] = {};
  mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* encoding = pdf_dict_get(c, font, PDF_NAME(Encoding));
    pdf_obj* base =
        pdf_is_name(c, encoding) ? encoding : pdf_dict_get(c, encoding, PDF_NAME(BaseEncoding));
    pdf_load_encoding(names, pdf_is_name(c, base) ? pdf_to_name(c, base) : "StandardEncoding");
    pdf_obj* differences = pdf_dict_get(c, encoding, PDF_NAME(Differences));
    int code = 0;
    for (int i = 0; i < pdf_array_len(c, differences); ++i) {
      pdf_obj* item = pdf_array_get(c, differences, i);
      if (pdf_is_int(c, item)) {
        code = pdf_to_int(c, item);
      } else if (pdf_is_name(c, item) && code >= 0 && code < 256) {
        names[code++] = pdf_to_name(c, item);
      }
    }
  });
  const auto add = [&](std::optional<unsigned> glyph) {
    if (glyph) glyphs.insert(*glyph);
  };
  for (const unsigned code : codes) {
    if (code >= 256) continue;
    add(program.glyph_of(code));
    add(program.glyph_of(0xf000 + code));
    if (names[code] == nullptr) continue;
    const std::string name = names[code];
    add(program.glyph_named(name));
    const int unicode = fz_unicode_from_glyph_name(name.c_str());
    if (unicode > 0) add(program.glyph_of(static_cast<std::uint32_t>(unicode)));
  }
}

// Six capital letters that stand for the subset, as PDF's subset tags are.
std::string subset_tag(int num, const std::set<unsigned>& glyphs) {
  std::uint64_t hash = 1469598103934665603ull ^ static_cast<std::uint64_t>(num);
  for (const unsigned glyph : glyphs) hash = (hash ^ glyph) * 1099511628211ull;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

struct Program {
  std::vector<pdf_obj*> fonts;  // the fonts that use it, as content selects them
  std::set<unsigned> glyphs;
  bool whole = false;  // kept as it is
};

class FontSubsetter {
 public:
  FontSubsetter(fz_context* ctx, pdf_document* doc, FontUses uses)
      : ctx_(ctx), doc_(doc), uses_(std::move(uses)) {}

  SubsetFonts run() {
    for (const auto& shown : uses_.shown) {
      // Not a structured binding: clang 14 cannot capture one in a lambda.
      pdf_obj* const font = shown.first;
      const FontFile file = mupdf_call(ctx_, [&](fz_context* c) { return file_of(c, font); });
      if (file.num == 0) continue;
      Program& program = programs_[file.num];
      program.fonts.push_back(font);
      program.whole = program.whole || !file.supported;
      shown_.insert(file.described);
    }
    keep_whole_unknown_uses();
    SubsetFonts done;
    for (auto& [num, program] : programs_) {
      if (program.whole) continue;
      try {
        subset(num, program, done);
      } catch (const std::exception&) {
        // A program that MuPDF cannot read or HarfBuzz cannot subset stays as it was.
      }
    }
    return done;
  }

 private:
  void keep_whole(pdf_obj* font) {
    const int num = mupdf_call(ctx_, [&](fz_context* c) { return file_of(c, font).num; });
    if (num != 0) programs_[num].whole = true;
  }

  // What a user may type in a form's fields, fonts whose use is not known, and programs that a
  // font of no known use refers to as well.
  void keep_whole_unknown_uses() {
    for (pdf_obj* const font : uses_.unknown) keep_whole(font);
    pdf_obj* const defaults = mupdf_call(ctx_, [&](fz_context* c) {
      return pdf_dict_getp(c, pdf_trailer(c, doc_), "Root/AcroForm/DR");
    });
    for (pdf_obj* const font : fonts_of(ctx_, defaults)) keep_whole(font);
    const int count = mupdf_call(ctx_, [&](fz_context* c) { return pdf_xref_len(c, doc_); });
    for (int num = 1; num < count; ++num) {
      try {
        PdfObjRef object(
            ctx_, mupdf_call(ctx_, [&](fz_context* c) { return pdf_load_object(c, doc_, num); }));
        const bool described = mupdf_call(ctx_, [&](fz_context* c) {
          return pdf_is_dict(c, object.get()) &&
                 pdf_dict_get(c, object.get(), PDF_NAME(FontDescriptor)) != nullptr;
        });
        if (described && !shown_.contains(object.get())) keep_whole(object.get());
      } catch (const MupdfError&) {
        // A free or broken object describes no font.
      }
    }
  }

  void subset(int num, Program& program, SubsetFonts& done) {
    const FontFile file =
        mupdf_call(ctx_, [&](fz_context* c) { return file_of(c, program.fonts.front()); });
    const BufferRef stored(
        ctx_, mupdf_call(ctx_, [&](fz_context* c) { return pdf_load_raw_stream(c, file.file); }));
    const std::size_t stored_size = buffer_bytes(ctx_, stored.get()).size();
    const BufferRef data(
        ctx_, mupdf_call(ctx_, [&](fz_context* c) { return pdf_load_stream(c, file.file); }));
    const FontProgram font(buffer_bytes(ctx_, data.get()),
                           file.bare_cff ? FontProgramKind::BareCff : FontProgramKind::Sfnt);
    for (pdf_obj* const shown : program.fonts) {
      const GlyphUse& use = uses_.shown.at(shown);
      program.glyphs.insert(use.glyphs.begin(), use.glyphs.end());
      if (!use.codes.empty()) add_encoded_glyphs(ctx_, shown, font, use.codes, program.glyphs);
    }
    std::vector<unsigned> glyphs;
    for (const unsigned glyph : program.glyphs) {
      if (glyph < font.glyph_count()) glyphs.push_back(glyph);
    }
    const std::string subset = font.subset(glyphs);
    const BufferRef packed(ctx_, mupdf_call(ctx_, [&](fz_context* c) {
                             std::size_t size = 0;
                             unsigned char* bytes = fz_new_deflated_data(
                                 c, &size, reinterpret_cast<const unsigned char*>(subset.data()),
                                 subset.size(), FZ_DEFLATE_BEST);
                             fz_buffer* buffer = nullptr;
                             fz_try(c) { buffer = fz_new_buffer_from_data(c, bytes, size); }
                             fz_catch(c) {
                               fz_free(c, bytes);
                               fz_rethrow(c);
                             }
                             return buffer;
                           }));
    const std::size_t packed_size = buffer_bytes(ctx_, packed.get()).size();
    if (packed_size >= stored_size) return;
    const std::string tag = subset_tag(num, program.glyphs) + "+";
    mupdf_call(ctx_, [&](fz_context* c) {
      pdf_dict_put(c, file.file, PDF_NAME(Filter), PDF_NAME(FlateDecode));
      pdf_dict_del(c, file.file, PDF_NAME(DecodeParms));
      pdf_update_stream(c, doc_, file.file, packed.get(), 1);
      if (file.length1) {
        pdf_dict_put_int(c, file.file, PDF_NAME(Length1), static_cast<std::int64_t>(subset.size()));
      }
    });
    std::vector<pdf_obj*> named;  // fonts and descriptors, each once
    for (pdf_obj* const font_dict : program.fonts) {
      const FontFile of = mupdf_call(ctx_, [&](fz_context* c) { return file_of(c, font_dict); });
      for (pdf_obj* const dict : {font_dict, of.described, of.descriptor}) {
        if (std::find(named.begin(), named.end(), dict) == named.end()) named.push_back(dict);
      }
    }
    for (pdf_obj* const dict : named) rename(dict, tag);
    ++done.programs;
    done.before += stored_size;
    done.after += packed_size;
  }

  // Puts the tag before the name of a font or descriptor that has one and no tag yet.
  void rename(pdf_obj* dict, const std::string& tag) {
    struct Name {
      pdf_obj* key;
      const char* value;
    };
    const Name name = mupdf_call(ctx_, [&](fz_context* c) {
      pdf_obj* key = pdf_dict_get(c, dict, PDF_NAME(FontName)) != nullptr ? PDF_NAME(FontName)
                                                                          : PDF_NAME(BaseFont);
      pdf_obj* value = pdf_dict_get(c, dict, key);
      return Name{key, pdf_is_name(c, value) ? pdf_to_name(c, value) : nullptr};
    });
    if (name.value == nullptr || tagged(name.value)) return;
    const std::string renamed = tag + name.value;
    mupdf_call(ctx_, [&](fz_context* c) { pdf_dict_put_name(c, dict, name.key, renamed.c_str()); });
  }

  fz_context* ctx_;
  pdf_document* doc_;
  FontUses uses_;
  std::map<int, Program> programs_;     // by the object number of the program's stream
  std::unordered_set<pdf_obj*> shown_;  // the dictionaries describing the fonts shown
};

}  // namespace

SubsetFonts subset_fonts(MupdfContext& context, pdf_document* doc, const LogCallback& say) {
  SubsetFonts done;
  try {
    FontUses uses = shown_fonts(context, doc);
    if (uses.complete) done = FontSubsetter(context.get(), doc, std::move(uses)).run();
  } catch (const std::exception&) {
    // What the document shows cannot be told: every font stays as it was.
  }
  if (done.programs > 0) {
    say("   Subset " + std::to_string(done.programs) +
        " embedded font(s) to the glyphs the document shows, " +
        format_size(done.before - done.after) + " less");
  }
  return done;
}

}  // namespace trelvo
