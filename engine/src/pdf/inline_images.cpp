#include "pdf/inline_images.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace trelvo {

namespace {

// The page's XObject resources, made where it has none. Runs inside mupdf_call().
pdf_obj* xobjects_of(fz_context* c, pdf_obj* page) {
  pdf_obj* resources = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
  if (!pdf_is_dict(c, resources)) resources = pdf_dict_put_dict(c, page, PDF_NAME(Resources), 2);
  pdf_obj* xobjects = pdf_dict_get(c, resources, PDF_NAME(XObject));
  if (!pdf_is_dict(c, xobjects)) xobjects = pdf_dict_put_dict(c, resources, PDF_NAME(XObject), 4);
  return xobjects;
}

// Reads past the EI that ends an inline image's data, found as MuPDF's interpreter finds it: E
// and I followed by white space, a delimiter or the end. Returns the offset of its E, or -1 when
// there is none. Runs inside mupdf_call().
std::int64_t skip_past_ei(fz_context* c, fz_stream* stm) {
  int ch = fz_read_byte(c, stm);
  while (ch != EOF) {
    if (ch != 'E') {
      ch = fz_read_byte(c, stm);
      continue;
    }
    const std::int64_t at = fz_tell(c, stm) - 1;
    ch = fz_read_byte(c, stm);
    if (ch == 'I') {
      const int next = fz_peek_byte(c, stm);
      if (next == EOF || next <= 32 || next == '<' || next == '/') return at;
    }
  }
  return -1;
}

// Writes into `out` the content with its large inline images drawn as new image objects of the
// page; returns how many, and leaves `out` empty when none. Runs inside mupdf_call().
int rewrite_content(fz_context* c, pdf_document* doc, pdf_obj* page, fz_buffer* content,
                    fz_buffer* out) {
  int converted = 0;
  pdf_lexbuf lexbuf;
  pdf_lexbuf_init(c, &lexbuf, PDF_LEXBUF_SMALL);
  fz_stream* stm = nullptr;
  pdf_obj* dict = nullptr;
  fz_image* image = nullptr;
  fz_var(converted);
  fz_var(stm);
  fz_var(dict);
  fz_var(image);
  fz_try(c) {
    unsigned char* data = nullptr;
    const std::size_t length = fz_buffer_storage(c, content, &data);
    pdf_obj* resources = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    stm = fz_open_buffer(c, content);
    std::size_t copied = 0;
    for (;;) {
      const std::int64_t before = fz_tell(c, stm);
      const pdf_token token = pdf_lex(c, stm, &lexbuf);
      if (token == PDF_TOK_EOF) break;
      if (token != PDF_TOK_KEYWORD || std::strcmp(lexbuf.scratch, "BI") != 0) continue;
      dict = pdf_parse_dict(c, doc, stm, &lexbuf);
      // One white-space byte (or CR LF) ends the ID keyword.
      if (fz_read_byte(c, stm) == '\r' && fz_peek_byte(c, stm) == '\n') fz_read_byte(c, stm);
      const std::int64_t start = fz_tell(c, stm);
      image = pdf_load_inline_image(c, doc, resources, dict, stm);
      const std::int64_t ei = skip_past_ei(c, stm);
      if (ei < 0) fz_throw(c, FZ_ERROR_GENERIC, "an inline image has no end");
      if (ei - start >= MIN_INLINE_IMAGE_BYTES && !image->imagemask) {
        pdf_obj* xobjects = xobjects_of(c, page);
        char name[32];
        int n = 0;
        do {
          std::snprintf(name, sizeof name, "ImInline%d", n++);
        } while (pdf_dict_gets(c, xobjects, name) != nullptr);
        pdf_dict_puts_drop(c, xobjects, name, pdf_add_image(c, doc, image));
        fz_append_data(c, out, data + copied, static_cast<std::size_t>(before) - copied);
        fz_append_printf(c, out, " /%s Do", name);
        copied = static_cast<std::size_t>(fz_tell(c, stm));
        ++converted;
      }
      fz_drop_image(c, image);
      image = nullptr;
      pdf_drop_obj(c, dict);
      dict = nullptr;
    }
    if (converted > 0) fz_append_data(c, out, data + copied, length - copied);
  }
  fz_always(c) {
    fz_drop_image(c, image);
    pdf_drop_obj(c, dict);
    fz_drop_stream(c, stm);
    pdf_lexbuf_fin(c, &lexbuf);
  }
  fz_catch(c) { fz_rethrow(c); }
  return converted;
}

}  // namespace

void inline_images_to_objects(fz_context* ctx, pdf_document* doc, const LogCallback& say) {
  const PageTreeHold tree(ctx, doc);
  const int pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, doc); });
  // The content streams of each page, and how many pages draw each.
  std::vector<std::vector<int>> streams(static_cast<std::size_t>(pages));
  std::unordered_map<int, int> users;
  for (int i = 0; i < pages; ++i) {
    int found[64];
    const int count = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* contents = pdf_dict_get(c, pdf_lookup_page_obj(c, doc, i), PDF_NAME(Contents));
      int n = 0;
      if (pdf_is_array(c, contents)) {
        for (int k = 0; k < pdf_array_len(c, contents) && n < 64; ++k) {
          found[n++] = pdf_to_num(c, pdf_array_get(c, contents, k));
        }
      } else {
        found[n++] = pdf_to_num(c, contents);
      }
      return n;
    });
    for (int k = 0; k < count; ++k) {
      if (found[k] <= 0) continue;
      streams[i].push_back(found[k]);
      ++users[found[k]];
    }
  }
  int converted = 0;
  for (int i = 0; i < pages; ++i) {
    for (const int num : streams[i]) {
      if (users[num] != 1) continue;
      try {
        const BufferRef content(ctx, mupdf_call(ctx, [&](fz_context* c) {
                                  return pdf_load_stream_number(c, doc, num);
                                }));
        const BufferRef out(ctx,
                            mupdf_call(ctx, [&](fz_context* c) { return fz_new_buffer(c, 1024); }));
        converted += mupdf_call(ctx, [&](fz_context* c) {
          pdf_obj* page = pdf_lookup_page_obj(c, doc, i);
          const int made = rewrite_content(c, doc, page, content.get(), out.get());
          if (made > 0) {
            pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
            fz_try(c) {
              pdf_update_stream(c, doc, ref, out.get(), 0);
              pdf_dict_del(c, ref, PDF_NAME(Filter));
              pdf_dict_del(c, ref, PDF_NAME(DecodeParms));
            }
            fz_always(c) { pdf_drop_obj(c, ref); }
            fz_catch(c) { fz_rethrow(c); }
          }
          return made;
        });
      } catch (const MupdfError&) {
        // A content stream that cannot be read through keeps its inline images.
      }
    }
  }
  if (converted > 0) {
    say("   Made " + std::to_string(converted) + " inline image(s) into image objects");
  }
}

}  // namespace trelvo
