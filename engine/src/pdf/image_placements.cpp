#include "pdf/image_placements.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace trelvo {
namespace {

constexpr double POINTS_PER_INCH = 72;
// Far deeper than any real nesting of forms; a deeper one is taken as unknown.
constexpr int MAX_FORM_DEPTH = 32;

// Owns the lexer's token buffer for one stream. A pdf_lexbuf's scratch pointer can point into the
// struct itself, so a copy would point into the original; hence no copying.
class LexBuffer {
 public:
  explicit LexBuffer(fz_context* ctx) : ctx_(ctx) {
    pdf_lexbuf_init(ctx, &buffer_, PDF_LEXBUF_SMALL);
  }
  LexBuffer(const LexBuffer&) = delete;
  LexBuffer& operator=(const LexBuffer&) = delete;
  ~LexBuffer() { pdf_lexbuf_fin(ctx_, &buffer_); }
  pdf_lexbuf* get() { return &buffer_; }

 private:
  fz_context* ctx_;
  pdf_lexbuf buffer_;
};

// What a content stream draws that the walk cannot follow.
class UnknownContent : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PlacementWalk {
 public:
  PlacementWalk(fz_context* ctx, pdf_document* doc) : ctx_(ctx), doc_(doc) {}

  void page(int index) {
    struct Page {
      pdf_obj* object;
      pdf_obj* resources;
      pdf_obj* contents;
      float user_unit;
    };
    const Page page = mupdf_call(ctx_, [&](fz_context* c) {
      pdf_obj* object = pdf_resolve_indirect(c, pdf_lookup_page_obj(c, doc_, index));
      const float unit = pdf_dict_get_real(c, object, PDF_NAME(UserUnit));
      return Page{object, pdf_dict_get_inheritable(c, object, PDF_NAME(Resources)),
                  pdf_dict_get(c, object, PDF_NAME(Contents)), unit > 0 ? unit : 1.0f};
    });
    walked_owners_.insert(page.object);
    std::vector<pdf_obj*> forms;
    const fz_matrix ctm = fz_scale(page.user_unit, page.user_unit);
    follow(page.contents, true, page.resources, ctm, forms);
    annotations(page.object, ctm, forms);
  }

  // Every image named by the resources of an object that was not walked (a Type 3 font, a
  // pattern or soft mask no content stream uses), or serving as another image's mask, is of
  // unknown size. A resource dictionary of its own is named by such an object, so it is not looked
  // at alone.
  void unknown_owners() {
    const int count = mupdf_call(ctx_, [&](fz_context* c) { return pdf_xref_len(c, doc_); });
    // Object 0 heads the free list and the length is one past the highest number, so the loop
    // covers 1 to count - 1.
    for (int num = 1; num < count; ++num) {
      PdfObjRef object;
      try {
        object = PdfObjRef(
            ctx_, mupdf_call(ctx_, [&](fz_context* c) { return pdf_load_object(c, doc_, num); }));
      } catch (const MupdfError&) {
        continue;  // a free or broken object names nothing
      }
      masks_of(object.get());
      // Compared by address: MuPDF keeps a loaded object in its xref, so loading a number here
      // gives the pointer that resolving it gave during the walk.
      if (walked_owners_.contains(object.get())) continue;
      pdf_obj* const xobjects = mupdf_call(ctx_, [&](fz_context* c) -> pdf_obj* {
        pdf_obj* dict = object.get();
        // A Pages node's resources are inherited by its pages, which have been walked with them;
        // looking at them here would turn each image they name unknown.
        if (!pdf_is_dict(c, dict) ||
            pdf_name_eq(c, pdf_dict_get(c, dict, PDF_NAME(Type)), PDF_NAME(Pages)))
          return nullptr;
        return pdf_dict_get(c, pdf_dict_get(c, dict, PDF_NAME(Resources)), PDF_NAME(XObject));
      });
      if (xobjects != nullptr) unknown_xobjects(xobjects);
    }
  }

  std::unordered_map<int, ShownSize> take() {
    // Done last, so it makes no difference whether the measured or the unknown use was met first.
    // The map is moved out, so this is called once, at the end.
    for (const int num : unknown_) shown_.erase(num);
    return std::move(shown_);
  }

 private:
  // Follows the operators that move the drawing and draw XObjects; a stream that cannot be read
  // to its end, or holds an inline image whose data the lexer would read as operators, leaves
  // what its resources name unknown.
  void follow(pdf_obj* contents, bool page, pdf_obj* resources, fz_matrix ctm,
              std::vector<pdf_obj*>& forms) {
    try {
      StreamRef stream(ctx_, mupdf_call(ctx_, [&](fz_context* c) {
                         return page ? pdf_open_contents_stream(c, doc_, contents)
                                     : pdf_open_stream(c, contents);
                       }));
      walk(stream.get(), resources, ctm, forms);
    } catch (const std::exception&) {
      // Sizes recorded before the stream broke off stay in shown_, but they may miss a later,
      // larger use; marking the images unknown makes take() drop them.
      unknown_resources(resources);
    }
  }

  void walk(fz_stream* stream, pdf_obj* resources, fz_matrix ctm, std::vector<pdf_obj*>& forms) {
    // A pattern's cells are laid out in the space the stream starts in, not where it is used.
    const fz_matrix base = ctm;
    LexBuffer buffer(ctx_);
    std::vector<fz_matrix> saved;
    std::vector<float> numbers;
    std::string name;
    int nesting = 0;  // inside arrays and dictionaries, which no operator of interest takes
    for (;;) {
      const pdf_token token =
          mupdf_call(ctx_, [&](fz_context* c) { return pdf_lex(c, stream, buffer.get()); });
      pdf_lexbuf* const lexed = buffer.get();
      switch (token) {
        case PDF_TOK_EOF:
          return;
        case PDF_TOK_ERROR:
          throw UnknownContent("a content stream that cannot be read");
        case PDF_TOK_OPEN_ARRAY:
        case PDF_TOK_OPEN_DICT:
          ++nesting;
          continue;
        case PDF_TOK_CLOSE_ARRAY:
        case PDF_TOK_CLOSE_DICT:
          if (nesting > 0) --nesting;
          continue;
        default:
          break;
      }
      if (nesting > 0) continue;
      if (token == PDF_TOK_INT || token == PDF_TOK_REAL) {
        numbers.push_back(token == PDF_TOK_INT ? static_cast<float>(lexed->i) : lexed->f);
        continue;
      }
      if (token == PDF_TOK_NAME) {
        name = lexed->scratch;
        continue;
      }
      if (token == PDF_TOK_KEYWORD) {
        const std::string_view keyword = lexed->scratch;
        if (keyword == "q") {
          saved.push_back(ctm);
        } else if (keyword == "Q") {
          if (!saved.empty()) {
            ctm = saved.back();
            saved.pop_back();
          }
        } else if (keyword == "cm" && numbers.size() >= 6) {
          const float* m = numbers.data() + numbers.size() - 6;
          ctm = fz_concat(fz_make_matrix(m[0], m[1], m[2], m[3], m[4], m[5]), ctm);
        } else if (keyword == "Do") {
          draw(name, resources, ctm, forms);
        } else if ((keyword == "scn" || keyword == "SCN") && !name.empty()) {
          pattern(name, resources, base, forms);
        } else if (keyword == "gs") {
          soft_mask(name, resources, ctm, forms);
        } else if (keyword == "BI") {
          throw UnknownContent("an inline image");
        }
      }
      numbers.clear();
      name.clear();
    }
  }

  void draw(const std::string& name, pdf_obj* resources, fz_matrix ctm,
            std::vector<pdf_obj*>& forms) {
    struct XObject {
      pdf_obj* ref;     // as the dictionary holds it, which opens its stream
      pdf_obj* object;  // resolved
      int num;
      bool image;
      bool form;
    };
    const XObject xobject = mupdf_call(ctx_, [&](fz_context* c) {
      pdf_obj* found =
          pdf_dict_gets(c, pdf_dict_get(c, resources, PDF_NAME(XObject)), name.c_str());
      pdf_obj* subtype = pdf_dict_get(c, found, PDF_NAME(Subtype));
      return XObject{found, pdf_resolve_indirect(c, found), pdf_to_num(c, found),
                     pdf_name_eq(c, subtype, PDF_NAME(Image)) &&
                         !pdf_dict_get_bool(c, found, PDF_NAME(ImageMask)),
                     pdf_name_eq(c, subtype, PDF_NAME(Form)) != 0};
    });
    if (xobject.num <= 0) return;
    if (xobject.image) {
      const ShownSize use{std::hypot(ctm.a, ctm.b) / POINTS_PER_INCH,
                          std::hypot(ctm.c, ctm.d) / POINTS_PER_INCH};
      const auto [at, inserted] = shown_.try_emplace(xobject.num, use);
      if (!inserted) at->second = larger_use(at->second, use);
      return;
    }
    if (xobject.form) form(xobject.ref, resources, ctm, forms);
  }

  // A stream drawn with its own /Matrix over `ctm` and its own resources or else `resources`: a
  // form, a tiling pattern's cell, a soft mask's group, an annotation's appearance.
  void form(pdf_obj* ref, pdf_obj* resources, fz_matrix ctm, std::vector<pdf_obj*>& forms) {
    struct Form {
      pdf_obj* object;
      fz_matrix matrix;
      pdf_obj* resources;
    };
    const Form form = mupdf_call(ctx_, [&](fz_context* c) {
      pdf_obj* object = pdf_resolve_indirect(c, ref);
      pdf_obj* own = pdf_dict_get(c, object, PDF_NAME(Resources));
      return Form{object, pdf_dict_get_matrix(c, object, PDF_NAME(Matrix)),
                  own != nullptr ? own : resources};
    });
    walked_owners_.insert(form.object);
    if (forms.size() >= MAX_FORM_DEPTH ||
        std::find(forms.begin(), forms.end(), form.object) != forms.end()) {
      unknown_resources(form.resources);
      return;
    }
    forms.push_back(form.object);
    follow(ref, false, form.resources, fz_concat(form.matrix, ctm), forms);
    forms.pop_back();
  }

  // A tiling pattern draws its cell's content; a shading pattern draws no image.
  void pattern(const std::string& name, pdf_obj* resources, fz_matrix base,
               std::vector<pdf_obj*>& forms) {
    pdf_obj* const tiling = mupdf_call(ctx_, [&](fz_context* c) -> pdf_obj* {
      pdf_obj* found =
          pdf_dict_gets(c, pdf_dict_get(c, resources, PDF_NAME(Pattern)), name.c_str());
      return pdf_is_stream(c, found) && pdf_dict_get_int(c, found, PDF_NAME(PatternType)) == 1
                 ? found
                 : nullptr;
    });
    if (tiling != nullptr) form(tiling, resources, base, forms);
  }

  // A graphics state whose soft mask is drawn from a group, in the space current when it is set.
  void soft_mask(const std::string& name, pdf_obj* resources, fz_matrix ctm,
                 std::vector<pdf_obj*>& forms) {
    pdf_obj* const group = mupdf_call(ctx_, [&](fz_context* c) -> pdf_obj* {
      pdf_obj* state =
          pdf_dict_gets(c, pdf_dict_get(c, resources, PDF_NAME(ExtGState)), name.c_str());
      pdf_obj* found = pdf_dict_get(c, pdf_dict_get(c, state, PDF_NAME(SMask)), PDF_NAME(G));
      return pdf_is_stream(c, found) ? found : nullptr;
    });
    if (group != nullptr) form(group, resources, ctm, forms);
  }

  // The appearances of a page's annotations, in each state, each fitted into its rectangle.
  void annotations(pdf_obj* page, fz_matrix ctm, std::vector<pdf_obj*>& forms) {
    pdf_obj* const annots =
        mupdf_call(ctx_, [&](fz_context* c) { return pdf_dict_get(c, page, PDF_NAME(Annots)); });
    const int count = mupdf_call(ctx_, [&](fz_context* c) { return pdf_array_len(c, annots); });
    for (int i = 0; i < count; ++i) {
      struct Annotation {
        fz_rect rect;
        pdf_obj* appearances;
      };
      const Annotation annot = mupdf_call(ctx_, [&](fz_context* c) {
        pdf_obj* dict = pdf_array_get(c, annots, i);
        return Annotation{pdf_dict_get_rect(c, dict, PDF_NAME(Rect)),
                          pdf_dict_get(c, dict, PDF_NAME(AP))};
      });
      for (pdf_obj* const key : {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)}) {
        pdf_obj* const entry = mupdf_call(
            ctx_, [&](fz_context* c) { return pdf_dict_get(c, annot.appearances, key); });
        const bool one = mupdf_call(ctx_, [&](fz_context* c) { return pdf_is_stream(c, entry); });
        const int states =
            one ? 1 : mupdf_call(ctx_, [&](fz_context* c) { return pdf_dict_len(c, entry); });
        for (int state = 0; state < states; ++state) {
          pdf_obj* const stream = one ? entry : mupdf_call(ctx_, [&](fz_context* c) {
            return pdf_dict_get_val(c, entry, state);
          });
          appearance(stream, annot.rect, ctm, forms);
        }
      }
    }
  }

  // Readers map an appearance's bounding box, transformed by its matrix, onto the annotation's
  // rectangle. One whose box has no area is not drawn, nor walked, so what it names stays unknown.
  void appearance(pdf_obj* stream, fz_rect rect, fz_matrix ctm, std::vector<pdf_obj*>& forms) {
    struct Box {
      bool stream;
      fz_rect box;
    };
    const Box found = mupdf_call(ctx_, [&](fz_context* c) {
      if (!pdf_is_stream(c, stream)) return Box{false, fz_empty_rect};
      return Box{true, fz_transform_rect(pdf_dict_get_rect(c, stream, PDF_NAME(BBox)),
                                         pdf_dict_get_matrix(c, stream, PDF_NAME(Matrix)))};
    });
    const fz_rect box = found.box;
    if (!found.stream || box.x1 <= box.x0 || box.y1 <= box.y0) return;
    const fz_matrix onto = fz_concat(fz_concat(fz_translate(-box.x0, -box.y0),
                                               fz_scale((rect.x1 - rect.x0) / (box.x1 - box.x0),
                                                        (rect.y1 - rect.y0) / (box.y1 - box.y0))),
                                     fz_translate(rect.x0, rect.y0));
    pdf_obj* const no_resources = nullptr;
    form(stream, no_resources, fz_concat(onto, ctm), forms);
  }

  // An image that is also another image's mask is shown wherever that image is.
  void masks_of(pdf_obj* object) {
    struct Masks {
      int smask;
      int mask;
    };
    const Masks masks = mupdf_call(ctx_, [&](fz_context* c) {
      if (!pdf_is_dict(c, object) ||
          !pdf_name_eq(c, pdf_dict_get(c, object, PDF_NAME(Subtype)), PDF_NAME(Image)))
        return Masks{0, 0};
      return Masks{pdf_to_num(c, pdf_dict_get(c, object, PDF_NAME(SMask))),
                   pdf_to_num(c, pdf_dict_get(c, object, PDF_NAME(Mask)))};
    });
    if (masks.smask > 0) unknown_.insert(masks.smask);
    // Mask may also be an array of colour keys. A direct one has number 0; an indirect one adds a
    // number that matches no image, which erases nothing.
    if (masks.mask > 0) unknown_.insert(masks.mask);
  }

  void unknown_resources(pdf_obj* resources) {
    pdf_obj* xobjects = mupdf_call(
        ctx_, [&](fz_context* c) { return pdf_dict_get(c, resources, PDF_NAME(XObject)); });
    if (xobjects != nullptr) unknown_xobjects(xobjects);
  }

  // The images that `xobjects` names, and those of the forms it names, forms within included.
  void unknown_xobjects(pdf_obj* xobjects) {
    std::vector<pdf_obj*> pending{xobjects};
    while (!pending.empty()) {
      pdf_obj* const dict = pending.back();
      pending.pop_back();
      const int count = mupdf_call(ctx_, [&](fz_context* c) { return pdf_dict_len(c, dict); });
      for (int i = 0; i < count; ++i) {
        struct Named {
          int num;
          bool image;
          pdf_obj* inner;  // a form's own XObject dictionary
        };
        const Named named = mupdf_call(ctx_, [&](fz_context* c) {
          pdf_obj* xobject = pdf_dict_get_val(c, dict, i);
          pdf_obj* subtype = pdf_dict_get(c, xobject, PDF_NAME(Subtype));
          const bool form = pdf_name_eq(c, subtype, PDF_NAME(Form));
          // Stencil masks are not left out here as they are in draw(); adding one is harmless,
          // since draw() never records a size for it.
          return Named{pdf_to_num(c, xobject), pdf_name_eq(c, subtype, PDF_NAME(Image)) != 0,
                       form ? pdf_dict_get(c, pdf_dict_get(c, xobject, PDF_NAME(Resources)),
                                           PDF_NAME(XObject))
                            : nullptr};
        });
        if (named.num <= 0) continue;
        if (named.image) {
          unknown_.insert(named.num);
        } else if (named.inner != nullptr && forms_unknown_.insert(named.num).second) {
          pending.push_back(named.inner);
        }
      }
    }
  }

  fz_context* ctx_;
  pdf_document* doc_;
  std::unordered_map<int, ShownSize> shown_;
  std::unordered_set<int> unknown_;
  // Forms already searched for unknown images, kept across calls so that loops end. Separate from
  // walked_owners_, because a form a page draws may also be named by an unknown owner, and its
  // images must then be marked.
  std::unordered_set<int> forms_unknown_;
  std::unordered_set<pdf_obj*> walked_owners_;  // resolved page and form objects
};

}  // namespace

std::unordered_map<int, ShownSize> shown_image_sizes(fz_context* ctx, pdf_document* doc) {
  PlacementWalk walk(ctx, doc);
  const PageTreeHold tree(ctx, doc);
  const int pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, doc); });
  for (int i = 0; i < pages; ++i) walk.page(i);
  // Must follow the last page: it skips only owners already walked, so a page still to come would
  // have its images marked unknown.
  walk.unknown_owners();
  return walk.take();
}

}  // namespace trelvo
