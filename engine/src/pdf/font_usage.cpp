/*
 * Runs each page's content through MuPDF's interpreter, whose callbacks record the glyphs shown in
 * each font. process starts the interpreter on a stream; select, show, save and restore follow the
 * text state it reports, and nested calls process again for the forms, patterns, soft masks and
 * Type 3 glyphs met on the way. The current font is in text_ and the fonts saved by q are in
 * saved_. Trouble in a stream is marked in its frame and passed on to the frame that drew it, and
 * the fonts concerned go into uses_.unknown.
 */
#include "pdf/font_usage.h"

#include <cstring>
#include <exception>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace trelvo {
namespace {

// Far deeper than any real nesting of forms and patterns; deeper content is taken as unknown.
constexpr int MAX_NESTING = 32;

using FontDescRef = MupdfRef<pdf_font_desc, pdf_drop_font>;

// The font that strings are shown in, as the graphics state holds it.
struct TextFont {
  pdf_obj* font = nullptr;  // resolved; null when no font of the document is selected
  // While `font` is set, kept_ holds a reference to this, so a font brought back by Q is still
  // there.
  pdf_font_desc* desc = nullptr;
};

class FontWalk;

// MuPDF's interpreter calls these through the processor's table; the walk comes after it.
struct Processor {
  // Must come first, since of() casts the pointer to it back to the whole struct.
  pdf_processor base;
  FontWalk* walk;
};

// One walk serves the whole document, so a form that many pages draw with the same resources and
// font is run once. processor_->walk points back here, hence no copies.
class FontWalk {
 public:
  FontWalk(MupdfContext& context, pdf_document* doc) : context_(context), doc_(doc) {
    fz_context* const ctx = context_.get();
    // The memory comes zeroed, and the interpreter passes over operators whose entry stays null.
    processor_ = mupdf_call(ctx, [&](fz_context* c) {
      return static_cast<Processor*>(pdf_new_processor(c, sizeof(Processor)));
    });
    processor_->walk = this;
    pdf_processor& p = processor_->base;
    p.op_q = [](fz_context*, pdf_processor* proc) { of(proc).save(); };
    p.op_Q = [](fz_context*, pdf_processor* proc) { of(proc).restore(); };
    // op_Tf does not carry the dictionary when a font comes from an ExtGState, so select finds it
    // here.
    p.op_gs_begin = [](fz_context*, pdf_processor* proc, const char*, pdf_obj* extgstate) {
      of(proc).extgstate_ = extgstate;
    };
    p.op_Tf = [](fz_context* c, pdf_processor* proc, const char* name, pdf_font_desc* desc, float) {
      of(proc).select(c, name, desc);
    };
    p.op_Tj = [](fz_context* c, pdf_processor* proc, char* s, std::size_t n) {
      of(proc).show(c, s, n);
    };
    p.op_squote = p.op_Tj;
    p.op_dquote = [](fz_context* c, pdf_processor* proc, float, float, char* s, std::size_t n) {
      of(proc).show(c, s, n);
    };
    p.op_TJ = [](fz_context* c, pdf_processor* proc, pdf_obj* array) {
      // The numbers between strings only shift glyphs: [(A) -120 (B)] calls show twice, for A and
      // for B.
      for (int i = 0; i < pdf_array_len(c, array); ++i) {
        pdf_obj* item = pdf_array_get(c, array, i);
        if (pdf_is_string(c, item)) {
          of(proc).show(c, const_cast<char*>(pdf_to_str_buf(c, item)), pdf_to_str_len(c, item));
        }
      }
    };
    p.op_Do_form = [](fz_context*, pdf_processor* proc, const char*, pdf_obj* form,
                      pdf_obj* resources) { of(proc).nested(form, resources); };
    const auto pattern = [](fz_context*, pdf_processor* proc, const char*, pdf_pattern* tile, int,
                            float*) { of(proc).nested(tile->contents, tile->resources); };
    p.op_sc_pattern = pattern;
    p.op_SC_pattern = pattern;
    p.op_gs_SMask = [](fz_context* c, pdf_processor* proc, pdf_obj* smask, pdf_obj* resources,
                       float*, int) {
      if (smask == nullptr) return;
      pdf_obj* group = pdf_dict_get(c, smask, PDF_NAME(G));
      of(proc).nested(group != nullptr ? group : smask, resources);
    };
  }
  FontWalk(const FontWalk&) = delete;
  FontWalk& operator=(const FontWalk&) = delete;
  // Dropping a processor raises no MuPDF error.
  ~FontWalk() { pdf_drop_processor(context_.get(), &processor_->base); }

  void page(int index) {
    struct Page {
      pdf_obj* resources;
      pdf_obj* contents;
      pdf_obj* annots;
    };
    const Page page = mupdf_call(context_.get(), [&](fz_context* c) {
      pdf_obj* object = pdf_lookup_page_obj(c, doc_, index);
      // Resources may stand on a parent node of the page tree.
      return Page{pdf_dict_get_inheritable(c, object, PDF_NAME(Resources)),
                  pdf_dict_get(c, object, PDF_NAME(Contents)),
                  pdf_dict_get(c, object, PDF_NAME(Annots))};
    });
    text_ = TextFont{};
    saved_.clear();
    process(page.contents, page.resources);
    const int annots =
        mupdf_call(context_.get(), [&](fz_context* c) { return pdf_array_len(c, page.annots); });
    for (int i = 0; i < annots; ++i) appearances(page.annots, i, page.resources);
  }

  FontUses take() { return std::move(uses_); }

 private:
  static FontWalk& of(pdf_processor* proc) { return *reinterpret_cast<Processor*>(proc)->walk; }

  // Every appearance stream of annotation `index`, in each of its states.
  void appearances(pdf_obj* annots, int index, pdf_obj* page_resources) {
    fz_context* const ctx = context_.get();
    pdf_obj* const ap = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_dict_get(c, pdf_array_get(c, annots, index), PDF_NAME(AP));
    });
    std::vector<pdf_obj*> streams;
    for (pdf_obj* const key : {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)}) {
      pdf_obj* const entry =
          mupdf_call(ctx, [&](fz_context* c) { return pdf_dict_get(c, ap, key); });
      // A stream must be told apart first: it also answers as a dictionary, and its own entries
      // would pass for states. A missing entry has length 0.
      const int states = mupdf_call(ctx, [&](fz_context* c) {
        return pdf_is_stream(c, entry) ? -1 : pdf_dict_len(c, entry);
      });
      if (states < 0) streams.push_back(entry);
      for (int i = 0; i < states; ++i) {
        streams.push_back(
            mupdf_call(ctx, [&](fz_context* c) { return pdf_dict_get_val(c, entry, i); }));
      }
    }
    for (pdf_obj* const stream : streams) {
      if (!mupdf_call(ctx, [&](fz_context* c) { return pdf_is_stream(c, stream); })) continue;
      text_ = TextFont{};
      saved_.clear();
      process(stream, own_resources(stream, page_resources));
    }
  }

  pdf_obj* own_resources(pdf_obj* stream, pdf_obj* otherwise) {
    pdf_obj* own =
        mupdf_call(context_.get(), [&](fz_context* c) { return pdf_xobject_resources(c, stream); });
    return own != nullptr ? own : otherwise;
  }

  // Runs `contents` (a stream, or the array of a page's streams) with `resources`. Where MuPDF
  // complains, or the walk fails, the fonts of those resources and the one already selected
  // become unknown, and so do those of the streams that drew this one.
  void process(pdf_obj* contents, pdf_obj* resources) {
    if (contents == nullptr) return;
    // The warning count belongs to the whole context. What it holds now was raised by the stream
    // that draws this one, so it is charged to that frame before the reset would lose it.
    if (!frames_.empty() && context_.warning_count() > 0) frames_.back().troubled = true;
    context_.reset_warnings();
    frames_.push_back(Frame{resources, false});
    // Strings shown before the stream selects a font use this one.
    const TextFont inherited = text_;
    bool failed = false;
    try {
      mupdf_call(context_.get(), [&](fz_context* c) {
        pdf_process_contents(c, &processor_->base, doc_, resources, contents, nullptr);
      });
    } catch (const std::exception&) {
      failed = true;
    }
    // A mark in the frame comes from a callback or an inner stream, which resets the count and so
    // leaves no warnings of its own here.
    const bool troubled = failed || frames_.back().troubled || context_.warning_count() > 0;
    frames_.pop_back();
    context_.reset_warnings();
    if (troubled) {
      if (!frames_.empty()) frames_.back().troubled = true;
      fonts_unknown(resources);
      if (inherited.font != nullptr) uses_.unknown.insert(inherited.font);
    }
  }

  // A form, pattern or soft mask drawn from the stream at hand, in the state it has there. Runs
  // inside MuPDF's interpreter: nothing may leave it but a return.
  void nested(pdf_obj* stream, pdf_obj* resources) noexcept {
    try {
      if (stream == nullptr) return;
      pdf_obj* const use = own_resources(stream, resources);
      // Other resources or another inherited font can make the same stream show other glyphs. A
      // form without Tf drawn under font A, then B, then A again runs twice.
      const auto key = std::make_tuple(
          mupdf_call(context_.get(),
                     [&](fz_context* c) { return pdf_resolve_indirect(c, stream); }),
          use, text_.font);
      // The page's content is the first frame, so the 32nd still runs but what it draws does not.
      if (frames_.size() >= MAX_NESTING) {
        frames_.back().troubled = true;
        fonts_unknown(use);
        return;
      }
      // Entered before the run, so a form that draws itself in the same state stops here.
      if (!walked_.insert(key).second) return;
      const TextFont text = text_;
      // With an empty stack, a surplus Q in the inner stream cannot pop what the outer one saved.
      std::vector<TextFont> saved = std::exchange(saved_, {});
      process(stream, use);
      text_ = text;
      saved_ = std::move(saved);
    } catch (...) {
      frames_.back().troubled = true;
    }
  }

  // Runs inside MuPDF's interpreter, as do the other members that take no exception out.
  void save() noexcept {
    try {
      saved_.push_back(text_);
    } catch (...) {
      frames_.back().troubled = true;
    }
  }

  void restore() noexcept {
    if (saved_.empty()) return;
    text_ = saved_.back();
    saved_.pop_back();
  }

  void select(fz_context* c, const char* name, pdf_font_desc* desc) noexcept {
    try {
      pdf_obj* font = nullptr;
      // MuPDF gives this name for a font set by an ExtGState, whose Font entry is an array of font
      // and size.
      if (std::strcmp(name, "ExtGState") == 0) {
        font = pdf_array_get(c, pdf_dict_get(c, extgstate_, PDF_NAME(Font)), 0);
      } else {
        font = pdf_dict_gets(c, pdf_dict_get(c, frames_.back().resources, PDF_NAME(Font)), name);
      }
      // fonts_of resolves too, so that both give the same pointer and `shown` can be compared with
      // `unknown`.
      font = pdf_resolve_indirect(c, font);
      text_ = TextFont{pdf_is_dict(c, font) ? font : nullptr, desc};
      if (text_.font == nullptr) return;
      // One reference per descriptor, however often it is selected.
      if (held_.insert(desc).second) kept_.emplace_back(c, pdf_keep_font(c, desc));
      if (pdf_name_eq(c, pdf_dict_get(c, font, PDF_NAME(Subtype)), PDF_NAME(Type3))) {
        type3(c, font);
      }
    } catch (...) {
      frames_.back().troubled = true;
    }
  }

  // The glyph procedures of a Type 3 font, all of them, once. Runs inside MuPDF's interpreter.
  void type3(fz_context* c, pdf_obj* font) {
    // Marked first, because a glyph procedure may select this same font.
    if (!type3_walked_.insert(font).second) return;
    pdf_obj* const procs = pdf_dict_get(c, font, PDF_NAME(CharProcs));
    pdf_obj* own = pdf_dict_get(c, font, PDF_NAME(Resources));
    pdf_obj* const resources = own != nullptr ? own : frames_.back().resources;
    // Glyph procedures start without a font; the selected one returns for the strings that follow.
    const TextFont text = text_;
    for (int i = 0; i < pdf_dict_len(c, procs); ++i) {
      text_ = TextFont{};
      nested(pdf_dict_get_val(c, procs, i), resources);
    }
    text_ = text;
  }

  // Cuts the string into codes by the font's encoding and maps each code to a CID, then to a
  // glyph. Four bytes give four codes in a one-byte encoding and two in a two-byte one.
  void show(fz_context* c, char* text, std::size_t length) noexcept {
    try {
      if (text_.font == nullptr || text_.desc == nullptr || text_.desc->encoding == nullptr) return;
      const bool simple =
          !pdf_name_eq(c, pdf_dict_get(c, text_.font, PDF_NAME(Subtype)), PDF_NAME(Type0));
      GlyphUse& use = uses_.shown[text_.font];
      unsigned char* at = reinterpret_cast<unsigned char*>(text);
      unsigned char* const end = at + length;
      while (at < end) {
        unsigned code = 0;
        const int size = pdf_decode_cmap(text_.desc->encoding, at, end, &code);
        // Moves on by at least one byte, so the loop ends.
        at += size > 0 ? size : 1;
        const int cid = pdf_lookup_cmap(text_.desc->encoding, code);
        // A code that the encoding does not map is recorded nowhere.
        if (cid < 0) continue;
        if (simple) use.codes.insert(code);
        const int glyph = pdf_font_cid_to_gid(c, text_.desc, cid);
        if (glyph >= 0) use.glyphs.insert(static_cast<unsigned>(glyph));
      }
    } catch (...) {
      frames_.back().troubled = true;
    }
  }

  void fonts_unknown(pdf_obj* resources) {
    try {
      for (pdf_obj* const font : fonts_of(context_.get(), resources)) uses_.unknown.insert(font);
    } catch (...) {
      // Which fonts to mark cannot be told, so the whole result is declared incomplete.
      uses_.complete = false;
    }
  }

  struct Frame {
    pdf_obj* resources;
    bool troubled;
  };

  MupdfContext& context_;
  pdf_document* doc_;
  Processor* processor_ = nullptr;
  TextFont text_;
  std::vector<TextFont> saved_;
  // One for each process call under way. The interpreter's callbacks run only within one, so
  // back() exists in them.
  std::vector<Frame> frames_;
  pdf_obj* extgstate_ = nullptr;
  std::set<std::tuple<pdf_obj*, pdf_obj*, pdf_obj*>> walked_;
  std::set<pdf_obj*> type3_walked_;
  std::set<pdf_font_desc*> held_;
  std::vector<FontDescRef> kept_;
  FontUses uses_;
};

}  // namespace

// A font under two names comes twice; resources without a Font dictionary give an empty list.
std::vector<pdf_obj*> fonts_of(fz_context* ctx, pdf_obj* resources) {
  pdf_obj* const fonts =
      mupdf_call(ctx, [&](fz_context* c) { return pdf_dict_get(c, resources, PDF_NAME(Font)); });
  const int count = mupdf_call(ctx, [&](fz_context* c) { return pdf_dict_len(c, fonts); });
  std::vector<pdf_obj*> found;
  for (int i = 0; i < count; ++i) {
    found.push_back(mupdf_call(ctx, [&](fz_context* c) {
      return pdf_resolve_indirect(c, pdf_dict_get_val(c, fonts, i));
    }));
  }
  return found;
}

FontUses shown_fonts(MupdfContext& context, pdf_document* doc) {
  FontWalk walk(context, doc);
  const PageTreeHold tree(context.get(), doc);
  const int pages =
      mupdf_call(context.get(), [&](fz_context* c) { return pdf_count_pages(c, doc); });
  for (int i = 0; i < pages; ++i) walk.page(i);
  return walk.take();
}

}  // namespace trelvo
