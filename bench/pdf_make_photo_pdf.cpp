// Writes a PDF with one A4 page per JPEG file given, each photo stored unchanged as a DCT image
// across the page's width: the kind of document a scanner or a photo report produces.
// Usage: pdf_make_photo_pdf OUTPUT.pdf PHOTO.jpg...
#include <cstdio>
#include <exception>
#include <string>

#include "pdf/mupdf_call.h"
#include "platform/file_io.h"

namespace {

using namespace trelvo;

// PDF points, 72 to the inch: 210 by 297 mm is 595.3 by 841.9 points, rounded.
constexpr float PAGE_WIDTH = 595;
constexpr float PAGE_HEIGHT = 842;

// Builds the page from its parts up: the image object, the drawing commands, the resources that
// name the image, then the page that ties them together.
void add_photo_page(fz_context* ctx, pdf_document* doc, const std::string& jpeg) {
  BufferRef bytes(ctx, mupdf_call(ctx, [&](fz_context* c) {
                    return fz_new_buffer_from_copied_data(
                        c, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
                  }));
  ImageRef image(ctx, mupdf_call(ctx, [&](fz_context* c) {
                   return fz_new_image_from_buffer(c, bytes.get());
                 }));
  PdfObjRef xobject(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_add_image(c, doc, image.get()); }));
  // Keeps the photo's proportions: 3000 by 4000 pixels gives 595 * 4000 / 3000, about 793.3
  // points.
  const float height =
      PAGE_WIDTH * static_cast<float>(image.get()->h) / static_cast<float>(image.get()->w);
  // PDF draws an image in a unit square, so the matrix scales it to width and height and centres
  // it vertically: a height of 793.3 leaves (842 - 793.3) / 2, about 24.3 points below it. q and Q
  // keep the matrix from outlasting the image.
  const std::string content = "q " + std::to_string(PAGE_WIDTH) + " 0 0 " + std::to_string(height) +
                              " 0 " + std::to_string((PAGE_HEIGHT - height) / 2) + " cm /Im0 Do Q";
  BufferRef contents(ctx, mupdf_call(ctx, [&](fz_context* c) {
                       return fz_new_buffer_from_copied_data(
                           c, reinterpret_cast<const unsigned char*>(content.data()),
                           content.size());
                     }));
  PdfObjRef resources(ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_dict(c, doc, 1); }));
  mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* xobjects = pdf_dict_put_dict(c, resources.get(), PDF_NAME(XObject), 1);
    // The name must match /Im0 in the content stream, or the page would find no image to draw.
    pdf_dict_puts(c, xobjects, "Im0", xobject.get());
  });
  PdfObjRef page(ctx, mupdf_call(ctx, [&](fz_context* c) {
                   return pdf_add_page(c, doc, fz_make_rect(0, 0, PAGE_WIDTH, PAGE_HEIGHT), 0,
                                       resources.get(), contents.get());
                 }));
  // pdf_add_page only creates the page object; this call puts it in the page tree, and -1 appends
  // it, so pages follow the order of the arguments.
  mupdf_call(ctx, [&](fz_context* c) { pdf_insert_page(c, doc, -1, page.get()); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.pdf PHOTO.jpg...\n", argv[0]);
    return 2;
  }
  try {
    // Declared before the document so that it is destroyed after it.
    const MupdfContext context;
    fz_context* ctx = context.get();
    const PdfDocumentRef doc(ctx,
                             mupdf_call(ctx, [](fz_context* c) { return pdf_create_document(c); }));
    for (int i = 2; i < argc; ++i) add_photo_page(ctx, doc.get(), read_file(argv[i]));
    const std::string output = argv[1];
    // Saving comes after the loop, so an exception from any photo leaves the output file
    // unwritten.
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_save_document(c, doc.get(), output.c_str(), &pdf_default_write_options);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
