// Test PDFs made through MuPDF's writing API, and readers that look into the copies the PDF
// route writes: the images each page draws, page renders, and qpdf's opinion of the file.
#ifndef TRELVO_TESTS_ENGINE_PDF_FIXTURES_H_
#define TRELVO_TESTS_ENGINE_PDF_FIXTURES_H_

#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

#include "pdf/mupdf_call.h"
#include "tests/support/judges.h"
#include "tests/support/tools.h"

namespace trelvo::testing {

// A new PDF document. Objects are written in PDF syntax, so that each test shows the exact
// dictionary it exercises; "{w}" and the like are filled by the caller.
class PdfBuilder {
 public:
  PdfBuilder();

  // Adds a stream object with the dictionary `dict` and `data` stored as given; returns its
  // object number.
  int add_stream(const std::string& dict, std::string_view data);
  // Adds a non-stream object; returns its object number.
  int add_object(const std::string& text);

  // An image XObject from picture samples, stored uncompressed (the save deflates it).
  // Bands 1, 3 and 4 give DeviceGray, DeviceRGB and DeviceCMYK; `extra` goes into the dictionary.
  int add_samples(const vips::VImage& pixels, const std::string& extra = "");
  // An image XObject holding a JPEG file as a DCT stream.
  int add_jpeg(const std::string& jpeg, int width, int height, int bands);

  // A page of 200 x 200 points with `resources` (a dictionary) and the content stream `content`.
  void add_page(const std::string& resources, const std::string& content);
  // A page that fills itself blue and draws image `image` over the square 20..180.
  void add_image_page(int image);

  // Saves with deflated streams; a password encrypts with AES-256, and a document with only an
  // owner password opens without one.
  void save(const std::string& path, const std::string& user_password = "",
            const std::string& owner_password = "");

  pdf_document* doc() const { return doc_.get(); }
  fz_context* ctx() const { return context_.get(); }

 private:
  MupdfContext context_;
  PdfDocumentRef doc_;
};

// What the copy says about one image XObject that a page draws (through forms too).
struct PdfImageInfo {
  int num = 0;
  std::string filter;  // the stream's filter name, or "" when there is none or several
  int width = 0;
  int height = 0;
  std::string colorspace;  // a name such as "DeviceRGB", or the first name of an array
  std::string decode;      // the /Decode array written out, or ""
  bool has_smask = false;
  bool image_mask = false;
};

// Every image XObject named by page `page` (0-based) of the PDF at `path`, forms walked.
std::vector<PdfImageInfo> pdf_page_images(const std::string& path, int page);
int pdf_page_count(const std::string& path);
// The raw (still encoded) data of stream object `num`.
std::string pdf_raw_stream(const std::string& path, int num);

// Page `page` rendered at `dpi` over white, as an sRGB picture.
vips::VImage render_page(const std::string& path, int page, float dpi = 72);
// Page `page` (0-based) rendered at `dpi` by Ghostscript, which shows spot colours as print
// does, where MuPDF 1.21 shows some otherwise.
vips::VImage ghostscript_render(const std::string& path, int page, int dpi);
// Peak signal-to-noise ratio between two renders of the same size, in dB.
double psnr(const vips::VImage& a, const vips::VImage& b);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_ENGINE_PDF_FIXTURES_H_
