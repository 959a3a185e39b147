/*
 * Turns generated pictures into input documents for tests. libvips encodes the pictures in memory
 * and they come back as byte strings, which a caller can hand on to either writer. In the PDF
 * writer, MuPDF calls run through mupdf_call, and what they create is held by Ref wrappers
 * declared after the context, so they are released before it. The package writer throws
 * std::runtime_error when the archive cannot be created or written.
 */
#include "tests/workspace/document_fixtures.h"

#include <zip.h>

#include <stdexcept>

#include "pdf/mupdf_call.h"
#include "tests/support/fixtures.h"

namespace trelvo::testing {
namespace {

std::string saved(const vips::VImage& image, const char* format, vips::VOption* options) {
  void* data = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(format, &data, &size, options);
  std::string bytes(static_cast<const char*>(data), size);
  // libvips leaves the encoded buffer to the caller, so it is freed here once the string holds its
  // own copy.
  g_free(data);
  return bytes;
}

BufferRef buffer_of(fz_context* ctx, std::string_view bytes) {
  return BufferRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                     // MuPDF copies the bytes, so the buffer stays valid after the viewed string
                     // is gone.
                     return fz_new_buffer_from_copied_data(
                         c, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                   }));
}

}  // namespace

std::string jpeg_picture(int width, int height, int quality) {
  return saved(photo_like(width, height), ".jpg", vips::VImage::option()->set("Q", quality));
}

std::string png_picture(int width, int height) {
  return saved(photo_like(width, height), ".png", vips::VImage::option());
}

void write_pdf_with_jpeg(const std::string& path, const std::string& jpeg) {
  MupdfContext context;
  fz_context* ctx = context.get();
  PdfDocumentRef doc(ctx, mupdf_call(ctx, [](fz_context* c) { return pdf_create_document(c); }));
  const BufferRef picture = buffer_of(ctx, jpeg);
  const ImageRef image(ctx, mupdf_call(ctx, [&](fz_context* c) {
                         return fz_new_image_from_buffer(c, picture.get());
                       }));
  const PdfObjRef image_obj(ctx, mupdf_call(ctx, [&](fz_context* c) {
                              return pdf_add_image(c, doc.get(), image.get());
                            }));
  const PdfObjRef resources(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_dict(c, doc.get(), 1); }));
  mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* xobjects = pdf_dict_put_dict(c, resources.get(), PDF_NAME(XObject), 1);
    // The key must match the name the content stream draws with Do, or the page would show no
    // picture.
    pdf_dict_puts(c, xobjects, "Im0", image_obj.get());
  });
  // An image fills the unit square, so this matrix scales it to 160 by 160 and moves its corner to
  // (20, 20). It ends at (180, 180), leaving a margin of 20 on each side of the 200 by 200 page.
  const BufferRef content = buffer_of(ctx, "q 160 0 0 160 20 20 cm /Im0 Do Q");
  const PdfObjRef page(ctx, mupdf_call(ctx, [&](fz_context* c) {
                         return pdf_add_page(c, doc.get(), fz_make_rect(0, 0, 200, 200), 0,
                                             resources.get(), content.get());
                       }));
  // pdf_add_page only creates the page object; it joins the page tree here, with -1 meaning at the
  // end.
  mupdf_call(ctx, [&](fz_context* c) { pdf_insert_page(c, doc.get(), -1, page.get()); });
  pdf_write_options options = pdf_default_write_options;
  options.do_compress = 1;
  mupdf_call(ctx, [&](fz_context* c) { pdf_save_document(c, doc.get(), path.c_str(), &options); });
}

void write_package(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) throw std::runtime_error("cannot create " + path);
  bool ok = true;
  for (const auto& [name, data] : entries) {
    // After the first failure the && chain skips the remaining entries, but the loop still runs on
    // to the close below.
    ok = ok &&
         zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                               Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
  }
  // zipClose stands first so that it runs even when ok is already false; the other way round, a
  // failed entry would leave the archive open.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace trelvo::testing
