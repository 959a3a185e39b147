/*
 * Builds small PDFs through MuPDF and reads finished files back for the tests to judge. A
 * PdfBuilder method that adds an object parses dictionary text into its document and returns the
 * object's number, which later text cites as "N 0 R"; the caller therefore adds what is referred
 * to first and calls save() last. The readers take a path and open the file anew on each call, so
 * they see a builder's work only once it is saved. Renders come back as libvips images held in
 * memory, which psnr() compares.
 */
#include "tests/engine/pdf_fixtures.h"
#include "tests/support/tools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include <glib.h>

namespace trelvo::testing {
namespace {

// Parses one dictionary written in PDF syntax. Runs inside mupdf_call().
pdf_obj* parse_object(fz_context* c, pdf_document* doc, const char* text) {
  // The buffer can grow onto the heap for long tokens, so it is released in fz_always along with
  // the stream.
  pdf_lexbuf lexbuf;
  pdf_lexbuf_init(c, &lexbuf, PDF_LEXBUF_SMALL);
  fz_stream* stream = nullptr;
  pdf_obj* obj = nullptr;
  // fz_try is built on setjmp, and `stream` is assigned inside it but read in fz_always. Without
  // fz_var the assignment could be lost when an error jumps out, and the stream would leak.
  fz_var(stream);
  fz_try(c) {
    // The stream reads `text` in place, so the text has to stay alive until the parse ends. It
    // stops at the first NUL because the length comes from strlen.
    stream = fz_open_memory(c, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    obj = pdf_parse_stm_obj(c, doc, stream, &lexbuf);
  }
  // Runs after success and after an error alike. If the open itself failed, `stream` is still
  // null, which fz_drop_stream accepts.
  fz_always(c) {
    fz_drop_stream(c, stream);
    pdf_lexbuf_fin(c, &lexbuf);
  }
  // Passes the error on to the enclosing mupdf_call(). On success the caller owns the returned
  // object; the callers here hand it straight to a PdfObjRef.
  fz_catch(c) { fz_rethrow(c); }
  return obj;
}

// A PDF opened for reading, with a context of its own. `context` is declared before `doc` because
// members are destroyed in reverse order and the document has to be dropped while its context
// still exists.
struct DocumentReader {
  MupdfContext context;
  PdfDocumentRef doc;

  explicit DocumentReader(const std::string& path)
      : doc(context.get(), mupdf_call(context.get(), [&](fz_context* c) {
              return pdf_open_document(c, path.c_str());
            })) {}
  fz_context* ctx() const { return context.get(); }
};

// Reduces an entry to one name: /DeviceRGB gives "DeviceRGB", [/DCTDecode] gives "DCTDecode" and
// [/ICCBased 5 0 R] gives "ICCBased". The first step unwraps a one-element array, so that a nested
// [[/Indexed ...]] still reaches its name in the second. A missing entry, or one that leads to no
// name, gives "".
std::string name_of(fz_context* c, pdf_obj* obj) {
  if (pdf_is_array(c, obj) && pdf_array_len(c, obj) == 1) obj = pdf_array_get(c, obj, 0);
  if (pdf_is_array(c, obj)) obj = pdf_array_get(c, obj, 0);
  return pdf_is_name(c, obj) ? pdf_to_name(c, obj) : "";
}

// Joins the numbers with single spaces; %g drops needless zeros, so [1.0 0.0] becomes "1 0". A
// missing array has length 0 and gives "".
std::string numbers_of(fz_context* c, pdf_obj* array) {
  std::string text;
  for (int i = 0; i < pdf_array_len(c, array); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", pdf_to_real(c, pdf_array_get(c, array, i)));
    text += (i == 0 ? "" : " ") + std::string(number);
  }
  return text;
}

// Appends the images that `resources` names to `out`, in dictionary order, and descends into
// forms. It goes by the resource dictionary and does not read the content stream, so an image that
// is named but not drawn is listed too. An image named by two dictionaries appears twice, since
// only forms are remembered.
void collect_images(fz_context* ctx, pdf_obj* resources, std::unordered_set<int>& forms,
                    std::vector<PdfImageInfo>& out) {
  const int count = mupdf_call(ctx, [&](fz_context* c) {
    return pdf_dict_len(c, pdf_dict_get(c, resources, PDF_NAME(XObject)));
  });
  for (int i = 0; i < count; ++i) {
    pdf_obj* xobject = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_dict_get_val(c, pdf_dict_get(c, resources, PDF_NAME(XObject)), i);
    });
    const bool form = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_name_eq(c, pdf_dict_get(c, xobject, PDF_NAME(Subtype)), PDF_NAME(Form)) != 0;
    });
    if (form) {
      const int num = mupdf_call(ctx, [&](fz_context* c) { return pdf_to_num(c, xobject); });
      pdf_obj* inner = mupdf_call(
          ctx, [&](fz_context* c) { return pdf_dict_get(c, xobject, PDF_NAME(Resources)); });
      // insert() reports true only the first time a form number is seen, so a form shared by
      // several places is walked once and forms that refer to each other cannot recurse without
      // end. A form with no /Resources passes null, which counts as zero entries.
      if (forms.insert(num).second) collect_images(ctx, inner, forms, out);
      continue;
    }
    PdfImageInfo info;
    info.num = mupdf_call(ctx, [&](fz_context* c) { return pdf_to_num(c, xobject); });
    // Plain MuPDF calls only inside; the strings are filled from the results outside.
    struct Raw {
      // A MuPDF error leaves by longjmp, which skips C++ destructors, so this struct holds nothing
      // but pointers and ints.
      pdf_obj* filter;
      int width;
      int height;
      pdf_obj* colorspace;
      pdf_obj* decode;
      int has_smask;
      int image_mask;
    };
    // The object pointers are borrowed from the document: they are not dropped here and stay valid
    // only while it is open.
    const Raw raw = mupdf_call(ctx, [&](fz_context* c) {
      return Raw{pdf_dict_get(c, xobject, PDF_NAME(Filter)),
                 pdf_dict_get_int(c, xobject, PDF_NAME(Width)),
                 pdf_dict_get_int(c, xobject, PDF_NAME(Height)),
                 pdf_dict_get(c, xobject, PDF_NAME(ColorSpace)),
                 pdf_dict_get(c, xobject, PDF_NAME(Decode)),
                 pdf_is_stream(c, pdf_dict_get(c, xobject, PDF_NAME(SMask))),
                 pdf_dict_get_bool(c, xobject, PDF_NAME(ImageMask))};
    });
    info.filter = name_of(ctx, raw.filter);
    info.width = raw.width;
    info.height = raw.height;
    info.colorspace = name_of(ctx, raw.colorspace);
    info.decode = numbers_of(ctx, raw.decode);
    info.has_smask = raw.has_smask != 0;
    info.image_mask = raw.image_mask != 0;
    out.push_back(info);
  }
}

}  // namespace

// context_ is declared before doc_ in the class, so it is ready when the document is created and
// outlives it at destruction.
PdfBuilder::PdfBuilder()
    : doc_(context_.get(),
           mupdf_call(context_.get(), [](fz_context* c) { return pdf_create_document(c); })) {}

// Copies `data` into a MuPDF buffer, so the caller's bytes may go away as soon as this returns.
int PdfBuilder::add_stream(const std::string& dict, std::string_view data) {
  BufferRef buffer(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                     return fz_new_buffer_from_copied_data(
                         c, reinterpret_cast<const unsigned char*>(data.data()), data.size());
                   }));
  PdfObjRef parsed(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                     return parse_object(c, doc(), dict.c_str());
                   }));
  PdfObjRef ref(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                  // The final 1 tells MuPDF that the data is already encoded as the dictionary
                  // says, so /Filter is kept. With 0 it would remove that entry, and a JPEG stream
                  // could no longer be decoded.
                  return pdf_add_stream(c, doc(), buffer.get(), parsed.get(), 1);
                }));
  return mupdf_call(ctx(), [&](fz_context* c) { return pdf_to_num(c, ref.get()); });
}

// References inside `text`, such as "5 0 R", are stored as they stand and are not followed here.
int PdfBuilder::add_object(const std::string& text) {
  PdfObjRef parsed(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                     return parse_object(c, doc(), text.c_str());
                   }));
  PdfObjRef ref(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                  return pdf_add_object(c, doc(), parsed.get());
                }));
  return mupdf_call(ctx(), [&](fz_context* c) { return pdf_to_num(c, ref.get()); });
}

// Expects 8-bit samples, because the dictionary always says /BitsPerComponent 8. A band count
// other than 1 or 4 is labelled DeviceRGB, so it has to be 3.
int PdfBuilder::add_samples(const vips::VImage& pixels, const std::string& extra) {
  std::size_t size = 0;
  // libvips allocates this memory with GLib, hence g_free as the deleter.
  std::unique_ptr<void, decltype(&g_free)> bytes(pixels.write_to_memory(&size), g_free);
  const char* space = pixels.bands() == 1   ? "/DeviceGray"
                      : pixels.bands() == 4 ? "/DeviceCMYK"
                                            : "/DeviceRGB";
  // The samples are interleaved without row padding, which is the layout PDF expects at 8 bits:
  // 100 x 50 RGB pixels make 15000 bytes.
  return add_stream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(pixels.width()) +
                        " /Height " + std::to_string(pixels.height()) + " /ColorSpace " + space +
                        " /BitsPerComponent 8 " + extra + " >>",
                    std::string_view(static_cast<const char*>(bytes.get()), size));
}

// The size and band count are taken on trust and not read from the JPEG, so they have to match its
// header. The bytes go in unchanged.
int PdfBuilder::add_jpeg(const std::string& jpeg, int width, int height, int bands) {
  const char* space = bands == 1 ? "/DeviceGray" : bands == 4 ? "/DeviceCMYK" : "/DeviceRGB";
  return add_stream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                        " /Height " + std::to_string(height) + " /ColorSpace " + space +
                        " /BitsPerComponent 8 /Filter /DCTDecode >>",
                    jpeg);
}

void PdfBuilder::add_page(const std::string& resources, const std::string& content) {
  PdfObjRef res(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                  return parse_object(c, doc(), resources.c_str());
                }));
  BufferRef contents(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                       return fz_new_buffer_from_copied_data(
                           c, reinterpret_cast<const unsigned char*>(content.data()),
                           content.size());
                     }));
  PdfObjRef page(ctx(), mupdf_call(ctx(), [&](fz_context* c) {
                   // The rectangle is the page's media box in points, and the 0 after it means no
                   // rotation.
                   return pdf_add_page(c, doc(), fz_make_rect(0, 0, 200, 200), 0, res.get(),
                                       contents.get());
                 }));
  // Position -1 appends, so pages are numbered in the order they were added, from 0.
  mupdf_call(ctx(), [&](fz_context* c) { pdf_insert_page(c, doc(), -1, page.get()); });
}

void PdfBuilder::add_image_page(int image) {
  // The cm matrix scales the unit square an image is drawn in by 160 and moves it by 20, so it
  // covers 20 to 180 both ways and leaves a blue border 20 points wide.
  add_page("<< /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>",
           "0 0 1 rg 0 0 200 200 re f q 160 0 0 160 20 20 cm /Im0 Do Q");
}

// Either password alone turns encryption on. With only a user password "abc", the owner password
// becomes "abc-owner", so that the two differ.
void PdfBuilder::save(const std::string& path, const std::string& user_password,
                      const std::string& owner_password) {
  pdf_write_options options = pdf_default_write_options;
  options.do_compress = 1;
  if (!user_password.empty() || !owner_password.empty()) {
    const std::string owner = owner_password.empty() ? user_password + "-owner" : owner_password;
    options.do_encrypt = PDF_ENCRYPT_AES_256;
    options.permissions = PDF_PERM_PRINT;
    // The options hold fixed-size arrays: snprintf cuts a longer password to fit and still ends it
    // with a NUL.
    std::snprintf(options.upwd_utf8, sizeof options.upwd_utf8, "%s", user_password.c_str());
    std::snprintf(options.opwd_utf8, sizeof options.opwd_utf8, "%s", owner.c_str());
  }
  mupdf_call(ctx(), [&](fz_context* c) { pdf_save_document(c, doc(), path.c_str(), &options); });
}

// The PDF objects belong to `reader` and go with it on return; the result holds copied strings and
// numbers only.
std::vector<PdfImageInfo> pdf_page_images(const std::string& path, int page) {
  DocumentReader reader(path);
  fz_context* ctx = reader.ctx();
  pdf_obj* resources = mupdf_call(ctx, [&](fz_context* c) {
    // /Resources may sit on a parent node of the page tree, so the lookup climbs to it when the
    // page has none.
    return pdf_dict_get_inheritable(c, pdf_lookup_page_obj(c, reader.doc.get(), page),
                                    PDF_NAME(Resources));
  });
  std::unordered_set<int> forms;
  std::vector<PdfImageInfo> images;
  collect_images(ctx, resources, forms, images);
  return images;
}

int pdf_page_count(const std::string& path) {
  DocumentReader reader(path);
  return mupdf_call(reader.ctx(),
                    [&](fz_context* c) { return pdf_count_pages(c, reader.doc.get()); });
}

std::string pdf_raw_stream(const std::string& path, int num) {
  DocumentReader reader(path);
  BufferRef data(reader.ctx(), mupdf_call(reader.ctx(), [&](fz_context* c) {
                   return pdf_load_raw_stream_number(c, reader.doc.get(), num);
                 }));
  // The string is built while `data` still owns the bytes, so the result does not depend on the
  // buffer.
  return std::string(buffer_bytes(reader.ctx(), data.get()));
}

vips::VImage render_page(const std::string& path, int page, float dpi) {
  DocumentReader reader(path);
  fz_context* ctx = reader.ctx();
  // PDF units are 1/72 inch, so dpi / 72 is the scale: 200 points at 150 dpi come to 416.7,
  // rounded up to 417 pixels. The last 0 asks for no alpha channel, which gives three bytes per
  // pixel on a white ground.
  PixmapRef pixmap(ctx, mupdf_call(ctx, [&](fz_context* c) {
                     return fz_new_pixmap_from_page_number(c, &reader.doc.get()->super, page,
                                                           fz_scale(dpi / 72, dpi / 72),
                                                           fz_device_rgb(c), 0);
                   }));
  fz_pixmap* pix = pixmap.get();
  const int width = fz_pixmap_width(ctx, pix);
  const int height = fz_pixmap_height(ctx, pix);
  const int stride = fz_pixmap_stride(ctx, pix);
  // Rows are copied one at a time because the pixmap's stride may exceed width * 3, while libvips
  // wants them packed. The casts to size_t come first, so the products are not computed in int.
  std::string packed(static_cast<std::size_t>(width) * height * 3, '\0');
  for (int y = 0; y < height; ++y) {
    std::memcpy(packed.data() + static_cast<std::size_t>(y) * width * 3,
                fz_pixmap_samples(ctx, pix) + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(width) * 3);
  }
  // libvips takes its own copy, so `packed` may be destroyed when the function returns.
  VipsImage* copy = vips_image_new_from_memory_copy(packed.data(), packed.size(), width, height, 3,
                                                    VIPS_FORMAT_UCHAR);
  if (copy == nullptr) throw std::runtime_error(vips_error_buffer());
  // The VImage takes over the reference held by `copy`. Raw memory carries no colour space, so it
  // is stated here; the samples stay the same.
  return vips::VImage(copy).copy(
      vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage ghostscript_render(const std::string& path, int page, int dpi) {
  // Page 0 of a.pdf goes through a.pdf.gs0.png beside it, so the directory has to be writable. The
  // command below puts both paths in single quotes, so they must not contain one.
  const std::string png = path + ".gs" + std::to_string(page) + ".png";
  // Ghostscript counts pages from 1, hence page + 1. First and last page are the same, so one file
  // without a page number in its name is enough.
  command_output("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r" + std::to_string(dpi) +
                 " -dFirstPage=" + std::to_string(page + 1) +
                 " -dLastPage=" + std::to_string(page + 1) + " -o '" + png + "' '" + path + "'");
  // Read into memory, so that the file can go at once.
  const vips::VImage render =
      vips::VImage::new_from_file(png.c_str(),
                                  vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
          .extract_band(0, vips::VImage::option()->set("n", 3))
          .copy_memory();
  std::remove(png.c_str());
  return render;
}

double psnr(const vips::VImage& a, const vips::VImage& b) {
  // libvips would pad the smaller image with zeros and still give a result, so a difference in
  // size is reported as an error instead.
  if (a.width() != b.width() || a.height() != b.height() || a.bands() != b.bands()) {
    throw std::runtime_error("renders differ in size");
  }
  const vips::VImage diff = a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT);
  const double mse = (diff * diff).avg();
  // Takes 255 as the peak, so 8-bit renders are expected. If every sample is off by one, the mean
  // square error is 1 and the result about 48.1 dB. Identical images would divide by zero, so they
  // get a fixed 100.
  return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace trelvo::testing
