// The PDF route against one oracle for every kind of image and structure it meets: the first pages
// of input and copy rendered small by MuPDF must look alike, qpdf must count as many pages in the
// copy as in the input and find nothing wrong with it, and an encrypted input must come out with
// the same encryption. Inputs are made by other programs where one can (qpdf, MuPDF's mutool,
// LibreOffice) and written object by object where the case is one of PDF syntax.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pdf/route.h"
#include "platform/file_io.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::PdfBuilder;
using testing::TempDir;
using vips::VImage;

constexpr int QUALITY = 60;
// Below the images' size, so that every one is resampled as well as re-encoded.
constexpr int MAX_SIZE = 80;
constexpr int W = 96;
constexpr int H = 64;

// Samples of W x H pixels with `n` components of `bits` each, rows padded to whole bytes;
// value(x, y, c) gives a sample in 0..2^bits-1.
std::string samples(int n, int bits, const std::function<int(int, int, int)>& value) {
  std::string out;
  for (int y = 0; y < H; ++y) {
    int acc = 0;
    int used = 0;
    for (int x = 0; x < W; ++x) {
      for (int c = 0; c < n; ++c) {
        const int v = value(x, y, c);
        if (bits == 16) {
          out += static_cast<char>(v >> 8);
          out += static_cast<char>(v & 255);
          continue;
        }
        acc = (acc << bits) | v;
        used += bits;
        if (used == 8) {
          out += static_cast<char>(acc);
          acc = used = 0;
        }
      }
    }
    if (used > 0) out += static_cast<char>(acc << (8 - used));
  }
  return out;
}

// Smooth ramps, a different one per component: what a photograph's colours do at this scale.
int ramp(int x, int y, int c, int max) {
  const int v = c % 3 == 0   ? x * max / (W - 1)
                : c % 3 == 1 ? y * max / (H - 1)
                             : (x + y) * max / (W + H - 2);
  return c >= 3 ? max - v : v;
}

std::string image_dict(const std::string& colorspace, int bits, const std::string& extra = "") {
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(W) + " /Height " +
         std::to_string(H) + (colorspace.empty() ? "" : " /ColorSpace " + colorspace) +
         " /BitsPerComponent " + std::to_string(bits) + " " + extra + " >>";
}

std::string hex(const std::vector<int>& bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out = "<";
  for (const int b : bytes) {
    out += DIGITS[(b >> 4) & 15];
    out += DIGITS[b & 15];
  }
  return out + ">";
}

std::string blob_text(VipsBlob* blob) {
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string bytes(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  return bytes;
}

// An ICCBased colour space over one of libvips's built-in profiles ("srgb", "cmyk"), or, for
// grey, of which this machine has no profile, over a profile no reader can use, so that readers
// fall back to its /Alternate.
int add_icc(PdfBuilder& pdf, const char* profile, int n) {
  if (n == 1) return pdf.add_stream("<< /N 1 /Alternate /DeviceGray >>", "not a profile");
  VipsBlob* blob = nullptr;
  if (vips_profile_load(profile, &blob, nullptr) != 0) throw vips::VError();
  return pdf.add_stream("<< /N " + std::to_string(n) + " >>", blob_text(blob));
}

// One page that paints itself blue and draws `image` over most of it.
void save_image_page(PdfBuilder& pdf, int image, const std::string& path) {
  pdf.add_image_page(image);
  pdf.save(path);
}

using Maker = std::function<void(const std::string& path)>;

Maker image_pdf(const std::string& colorspace, int bits, int n,
                const std::function<int(int, int, int)>& value, const std::string& extra = "") {
  return [=](const std::string& path) {
    PdfBuilder pdf;
    save_image_page(
        pdf, pdf.add_stream(image_dict(colorspace, bits, extra), samples(n, bits, value)), path);
  };
}

// A photo-like picture as libpng filters its rows (each row choosing its own filter), stored
// behind Flate with predictor 15 the way PDF writers embed PNG files.
Maker png_rows_pdf(int bands) {
  return [=](const std::string& path) {
    VImage picture = testing::photo_like(W, H, 7);
    if (bands == 1) picture = picture.colourspace(VIPS_INTERPRETATION_B_W);
    VipsBlob* blob =
        picture.pngsave_buffer(VImage::option()->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL));
    const std::string parms = "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
                              std::to_string(bands) + " /Columns " + std::to_string(W) +
                              " /BitsPerComponent 8 >>";
    PdfBuilder pdf;
    save_image_page(pdf,
                    pdf.add_stream(image_dict(bands == 1 ? "/DeviceGray" : "/DeviceRGB", 8, parms),
                                   testing::png_image_data(blob_text(blob))),
                    path);
  };
}

// Indexed over `base` with `bits` per index; the table has two entries more than hival uses.
Maker indexed_pdf(const std::string& base, int base_n, int bits) {
  const int hival = (1 << bits) - 1;
  std::vector<int> table;
  for (int i = 0; i <= hival + 2; ++i) {
    for (int c = 0; c < base_n; ++c) table.push_back((i * 97 + c * 61) % 256);
  }
  const std::string space =
      "[/Indexed " + base + " " + std::to_string(hival) + " " + hex(table) + "]";
  return image_pdf(space, bits, 1,
                   [=](int x, int y, int) { return ((x / 12) + (y / 16)) % (hival + 1); });
}

// A JPEG file of W x H pixels in `bands` 1, 3 or 4 (CMYK).
std::string jpeg_file(int bands, bool adobe_marker = true) {
  VImage image = testing::photo_like(W, H);
  if (bands == 1) image = image.colourspace(VIPS_INTERPRETATION_B_W);
  if (bands == 4) {
    image = (255 - image)
                .bandjoin(VImage::black(W, H) + 40)
                .cast(VIPS_FORMAT_UCHAR)
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  }
  std::string jpeg = blob_text(image.jpegsave_buffer(VImage::option()->set("Q", 92)));
  if (!adobe_marker) {
    const std::size_t at = jpeg.find("\xFF\xEE");
    if (at != std::string::npos) {
      const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                                 static_cast<unsigned char>(jpeg[at + 3]);
      jpeg.erase(at, length + 2);
    }
  }
  return jpeg;
}

Maker qpdf_made(const Maker& make, const std::string& arguments) {
  return [=](const std::string& path) {
    make(path + ".src.pdf");
    ASSERT_EQ(testing::run_qpdf(arguments + " '" + path + ".src.pdf' '" + path + "'"), 0);
    remove_file(path + ".src.pdf");
  };
}

// A text and a photograph laid out by LibreOffice Writer and exported with a permission password.
void libreoffice_restricted(const std::string& path) {
  const std::filesystem::path dir = fs_path(path).parent_path() / "scratch";
  std::filesystem::create_directories(dir);
  testing::write_bytes(utf8_of(dir / "photo.png"),
                       blob_text(testing::photo_like(400, 300).pngsave_buffer()));
  testing::write_bytes(utf8_of(dir / "statement.html"),
                       "<html><body><p>Statement of account</p>"
                       "<img src=\"photo.png\" width=\"400\" height=\"300\"></body></html>");
  const std::string options = R"({"RestrictPermissions":{"type":"boolean","value":"true"},)"
                              R"("PermissionPassword":{"type":"string","value":"owner"}})";
  testing::command_output("cd '" + utf8_of(dir) + "' && soffice -env:UserInstallation=file://" +
                          utf8_of(dir / "profile") +
                          " --headless --infilter='HTML (StarWriter)' --convert-to "
                          "'pdf:writer_pdf_Export:" +
                          options + "' statement.html >/dev/null 2>&1");
  std::filesystem::rename(dir / "statement.pdf", fs_path(path));
}

std::string plain_photo_pdf_bytes(const std::string& scratch, int pages) {
  PdfBuilder pdf;
  const int image = pdf.add_samples(testing::photo_like(W, H));
  for (int i = 0; i < pages; ++i) pdf.add_image_page(image);
  pdf.save(scratch);
  const std::string bytes = testing::read_bytes(scratch);
  remove_file(scratch);
  return bytes;
}

// An update section whose /Prev points at itself: following the chain never ends.
void xref_loop(const std::string& path) {
  std::string bytes = plain_photo_pdf_bytes(path + ".src", 3);
  std::smatch root;
  ASSERT_TRUE(std::regex_search(bytes, root, std::regex("/Root (\\d+) 0 R")));
  std::smatch size;
  ASSERT_TRUE(std::regex_search(bytes, size, std::regex("/Size (\\d+)")));
  // The matches point into `bytes`, which the appending below may move.
  const std::string trailer_tail = " /Root " + root[1].str() + " 0 R /Prev ";
  const std::string size_text = size[1].str();
  bytes += "\n";
  const std::string offset = std::to_string(bytes.size());
  bytes += "xref\n0 0\ntrailer\n<< /Size " + size_text + trailer_tail + offset +
           " >>\nstartxref\n" + offset + "\n%%EOF\n";
  testing::write_bytes(path, bytes);
}

// The cross-reference table points at the wrong bytes, as after a careless edit.
void xref_offsets_wrong(const std::string& path) {
  std::string bytes = plain_photo_pdf_bytes(path + ".src", 4);
  const std::size_t at = bytes.rfind("startxref");
  bytes.replace(at, std::string::npos, "startxref\n" + std::to_string(at / 2) + "\n%%EOF\n");
  testing::write_bytes(path, bytes);
}

// The page tree's /Count claims pages that its /Kids do not hold.
void count_too_high(const std::string& path) {
  PdfBuilder pdf;
  pdf.add_image_page(pdf.add_samples(testing::photo_like(W, H)));
  pdf.add_page("<< >>", "1 0 0 rg 0 0 100 100 re f");
  mupdf_call(pdf.ctx(), [&](fz_context* c) {
    pdf_obj* pages = pdf_dict_getp(c, pdf_trailer(c, pdf.doc()), "Root/Pages");
    pdf_dict_put_int(c, pages, PDF_NAME(Count), 5);
  });
  pdf.save(path);
}

// Page 2's content is stored with a filter that neither MuPDF nor qpdf knows.
void unknown_filter(const std::string& path) {
  PdfBuilder pdf;
  pdf.add_image_page(pdf.add_samples(testing::photo_like(W, H)));
  const int content = pdf.add_stream("<< /Filter /BrotliDecode >>", "\x1b\x03\x00\xf8 not really");
  pdf.add_page("<< >>", "");
  mupdf_call(pdf.ctx(), [&](fz_context* c) {
    pdf_obj* page = pdf_lookup_page_obj(c, pdf.doc(), 1);
    pdf_dict_put_drop(c, page, PDF_NAME(Contents), pdf_new_indirect(c, pdf.doc(), content, 0));
  });
  pdf.save(path);
}

void blank_pages(const std::string& path) {
  PdfBuilder pdf;
  for (int i = 0; i < 3; ++i) pdf.add_page("<< >>", "");
  pdf.add_image_page(pdf.add_samples(testing::photo_like(W, H)));
  pdf.save(path);
}

// Pages drawn with mutool's page description language, images from files.
void mutool_made(const std::string& path) {
  const std::filesystem::path dir = fs_path(path).parent_path() / "scratch";
  std::filesystem::create_directories(dir);
  testing::write_bytes(utf8_of(dir / "a.jpg"), jpeg_file(3));
  testing::write_bytes(utf8_of(dir / "b.png"),
                       blob_text(testing::photo_like_rgba(W, H).pngsave_buffer()));
  testing::write_bytes(utf8_of(dir / "page1.txt"),
                       "%%MediaBox 0 0 200 200\n%%Image A a.jpg\n"
                       "0 0 1 rg 0 0 200 200 re f q 160 0 0 100 20 50 cm /A Do Q\n");
  testing::write_bytes(utf8_of(dir / "page2.txt"),
                       "%%MediaBox 0 0 200 200\n%%Image B b.png\n"
                       "0 0 1 rg 0 0 200 200 re f q 160 0 0 100 20 50 cm /B Do Q\n");
  testing::command_output("cd '" + utf8_of(dir) + "' && mutool create -o '" + path +
                          "' page1.txt page2.txt");
}

enum class Outcome { kCopy, kFailure };

struct Row {
  Row(std::string row_name, Maker maker, double psnr = 30, std::string skip_text = "",
      Outcome expected = Outcome::kCopy)
      : name(std::move(row_name)),
        make(std::move(maker)),
        min_psnr(psnr),
        skip(std::move(skip_text)),
        outcome(expected) {}

  std::string name;
  Maker make;
  double min_psnr;   // of the renders of input and copy, in dB
  std::string skip;  // a skip line that must appear, by a part of its text; "" for none
  Outcome outcome;
};

// Blocks of unrelated palette colours and saturated Lab edges are the hardest edges a JPEG
// meets, and resampling them rings: 23 to 27 dB where smooth pictures give 30 and more. A lost
// palette, a wrong base space or black turned dark red scores below 15.
constexpr double HARD_EDGES_PSNR = 22;

std::vector<Row> rows() {
  const auto grey = [](int x, int y, int c) { return ramp(x, y, c, 255); };
  const std::string cal_rgb =
      "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] "
      "/Matrix [0.4497 0.2446 0.0252 0.3163 0.6720 0.1412 0.1845 0.0833 0.9227] >>]";
  const std::string orange =
      "[/Separation /Orange /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0 0.45 1 0] /N 1 >>]";
  return {
      // Colour spaces.
      {"DeviceGray", image_pdf("/DeviceGray", 8, 1, grey)},
      {"DeviceRGB", image_pdf("/DeviceRGB", 8, 3, grey)},
      {"DeviceCMYK", image_pdf("/DeviceCMYK", 8, 4, grey)},
      {"PNG rows behind Flate, RGB", png_rows_pdf(3)},
      {"PNG rows behind Flate, grey", png_rows_pdf(1)},
      {"CalGray",
       image_pdf("[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", 8, 1, grey)},
      {"CalRGB", image_pdf(cal_rgb, 8, 3, grey)},
      {"ICCBased, 1 component, unusable profile",
       [=](const std::string& path) {
         PdfBuilder pdf;
         const int icc = add_icc(pdf, "", 1);
         save_image_page(
             pdf,
             pdf.add_stream(image_dict("[/ICCBased " + std::to_string(icc) + " 0 R]", 8),
                            samples(1, 8, grey)),
             path);
       }},
      {"ICCBased, 3 components",
       [=](const std::string& path) {
         PdfBuilder pdf;
         const int icc = add_icc(pdf, "srgb", 3);
         save_image_page(
             pdf,
             pdf.add_stream(image_dict("[/ICCBased " + std::to_string(icc) + " 0 R]", 8),
                            samples(3, 8, grey)),
             path);
       }},
      {"ICCBased, 4 components",
       [=](const std::string& path) {
         PdfBuilder pdf;
         const int icc = add_icc(pdf, "cmyk", 4);
         save_image_page(
             pdf,
             pdf.add_stream(image_dict("[/ICCBased " + std::to_string(icc) + " 0 R]", 8),
                            samples(4, 8, grey)),
             path);
       }},
      {"Indexed over RGB, 1 bit", indexed_pdf("/DeviceRGB", 3, 1), HARD_EDGES_PSNR},
      {"Indexed over RGB, 2 bits", indexed_pdf("/DeviceRGB", 3, 2), HARD_EDGES_PSNR},
      {"Indexed over RGB, 4 bits", indexed_pdf("/DeviceRGB", 3, 4), HARD_EDGES_PSNR},
      {"Indexed over RGB, 8 bits", indexed_pdf("/DeviceRGB", 3, 8), HARD_EDGES_PSNR},
      {"Indexed black and white, 1 bit",
       image_pdf("[/Indexed /DeviceRGB 1 <000000FFFFFF>]", 1, 1,
                 [](int x, int y, int) { return (x / 8 + y / 8) % 2; }),
       HARD_EDGES_PSNR},
      {"Indexed over grey", indexed_pdf("/DeviceGray", 1, 4), HARD_EDGES_PSNR},
      {"Indexed over CMYK", indexed_pdf("/DeviceCMYK", 4, 4), HARD_EDGES_PSNR},
      {"Indexed over ICCBased RGB",
       [](const std::string& path) {
         PdfBuilder pdf;
         const int icc = add_icc(pdf, "srgb", 3);
         const std::string cs = "[/ICCBased " + std::to_string(icc) + " 0 R]";
         std::vector<int> table;
         for (int i = 0; i < 18; ++i) {
           for (int c = 0; c < 3; ++c) table.push_back((i * 97 + c * 61) % 256);
         }
         save_image_page(
             pdf,
             pdf.add_stream(
                 image_dict("[/Indexed " + cs + " 15 " + hex(table) + "]", 4),
                 samples(1, 4, [](int x, int y, int) { return (x / 12 + y / 16) % 16; })),
             path);
       },
       HARD_EDGES_PSNR},
      {"Separation", image_pdf(orange, 8, 1, grey)},
      {"DeviceN",
       [=](const std::string& path) {
         PdfBuilder pdf;
         const int function =
             pdf.add_stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>",
                            "{ exch dup 0.45 mul exch 0 }");
         const std::string space =
             "[/DeviceN [/Orange /Cyan] /DeviceCMYK " + std::to_string(function) + " 0 R]";
         save_image_page(pdf, pdf.add_stream(image_dict(space, 8), samples(2, 8, grey)), path);
       }},
      {"Lab",
       image_pdf("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]", 8, 3,
                 [](int x, int y, int c) { return c == 0 ? 60 + x : ramp(x, y, c, 255); }),
       HARD_EDGES_PSNR},
      {"16-bit RGB samples",
       image_pdf("/DeviceRGB", 16, 3, [](int x, int y, int c) { return ramp(x, y, c, 65535); })},
      {"Decode array, inverted grey", image_pdf("/DeviceGray", 8, 1, grey, "/Decode [1 0]")},
      {"Decode array, narrowed RGB",
       image_pdf("/DeviceRGB", 8, 3, grey, "/Decode [0 0.5 0.2 1 1 0]")},
      {"CMYK JPEG with the Adobe marker",
       [](const std::string& path) {
         PdfBuilder pdf;
         save_image_page(
             pdf, pdf.add_stream(image_dict("/DeviceCMYK", 8, "/Filter /DCTDecode"), jpeg_file(4)),
             path);
       }},
      {"CMYK JPEG without the Adobe marker",
       [](const std::string& path) {
         PdfBuilder pdf;
         save_image_page(pdf,
                         pdf.add_stream(image_dict("/DeviceCMYK", 8, "/Filter /DCTDecode"),
                                        jpeg_file(4, false)),
                         path);
       }},
      {"grey JPEG",
       [](const std::string& path) {
         PdfBuilder pdf;
         save_image_page(
             pdf, pdf.add_stream(image_dict("/DeviceGray", 8, "/Filter /DCTDecode"), jpeg_file(1)),
             path);
       }},
      {"JPX with its own colour space",
       [](const std::string& path) {
         PdfBuilder pdf;
         const std::string jpx = blob_text(testing::photo_like(W, H, 4).jp2ksave_buffer());
         save_image_page(pdf, pdf.add_stream(image_dict("", 8, "/Filter /JPXDecode"), jpx), path);
       }},
      {"JPX with SMaskInData",
       [](const std::string& path) {
         PdfBuilder pdf;
         const std::string jpx = blob_text(testing::photo_like_rgba(W, H, 4).jp2ksave_buffer());
         save_image_page(
             pdf, pdf.add_stream(image_dict("", 8, "/Filter /JPXDecode /SMaskInData 1"), jpx),
             path);
       }},
      {"soft mask",
       [=](const std::string& path) {
         PdfBuilder pdf;
         const int smask =
             pdf.add_stream(image_dict("/DeviceGray", 8),
                            samples(1, 8, [](int x, int, int) { return x < W / 2 ? 0 : 255; }));
         save_image_page(
             pdf,
             pdf.add_stream(image_dict("/DeviceRGB", 8, "/SMask " + std::to_string(smask) + " 0 R"),
                            samples(3, 8, grey)),
             path);
       }},
      {"colour key mask",
       image_pdf(
           "/DeviceRGB", 8, 3,
           [](int x, int y, int c) { return x < 30 ? (c == 0 ? 255 : 0) : ramp(x, y, c, 200); },
           "/Mask [250 255 0 5 0 5]"),
       26},
      {"stencil mask",
       [=](const std::string& path) {
         PdfBuilder pdf;
         const int mask =
             pdf.add_stream(image_dict("", 1, "/ImageMask true"),
                            samples(1, 1, [](int x, int y, int) { return (x / 16 + y / 16) % 2; }));
         save_image_page(
             pdf,
             pdf.add_stream(image_dict("/DeviceRGB", 8, "/Mask " + std::to_string(mask) + " 0 R"),
                            samples(3, 8, grey)),
             path);
       }},
      {"neither colour space nor image mask", image_pdf("", 8, 1, grey), 30, "has no colour space"},
      {"colours finer than JPEG keeps them",
       image_pdf("/DeviceRGB", 8, 3,
                 [](int x, int, int c) { return (x % 2 == 0) == (c == 0) ? 255 : 0; }),
       30, "would look different"},
      // Structure and encryption.
      {"mutool's own pages", mutool_made},
      {"owner password only, AES-256", qpdf_made(mutool_made, "--encrypt '' owner 256 --")},
      {"owner password only, AES-128",
       qpdf_made(mutool_made, "--encrypt '' owner 128 --use-aes=y --")},
      {"owner password only, RC4-128, no printing",
       qpdf_made(
           image_pdf("/DeviceRGB", 8, 3, grey),
           "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --print=none --modify=none --")},
      {"owner password only, linearized AES-256",
       qpdf_made(mutool_made, "--linearize --encrypt '' owner 256 --print=low --")},
      {"LibreOffice export with a permission password", libreoffice_restricted},
      {"object streams", qpdf_made(blank_pages, "--object-streams=generate")},
      {"identical blank pages", blank_pages},
      {"xref chain that loops", xref_loop},
      {"xref offsets that point at the wrong bytes", xref_offsets_wrong},
      {"page count higher than the pages", count_too_high},
      {"stream with a filter nobody knows", unknown_filter},
      {"no PDF objects at all",
       [](const std::string& path) {
         testing::write_bytes(path, "%PDF-1.7\n%\xE2\xE3\n garbage \n%%EOF\n");
       },
       0, "", Outcome::kFailure},
  };
}

// The pages qpdf finds by walking the page tree (its --show-npages believes /Count).
int qpdf_pages(const std::string& path) {
  const std::string out =
      testing::command_output("qpdf --show-pages '" + path + "' 2>/dev/null || true");
  int pages = 0;
  for (std::size_t at = out.find("page "); at != std::string::npos;
       at = out.find("\npage ", at + 1)) {
    ++pages;
  }
  return pages;
}

std::string encryption_of(const std::string& path) {
  return testing::command_output("qpdf --show-encryption '" + path + "' 2>/dev/null || true");
}

// The pages that `qpdf --check` says are broken, and how; object numbers left out, since the copy
// numbers its objects anew. A copy is clean, or broken only where its input was.
std::vector<std::string> page_errors(const std::string& check) {
  std::vector<std::string> errors;
  std::size_t at = 0;
  while ((at = check.find("ERROR: ", at)) != std::string::npos) {
    const std::size_t end = check.find_first_of("(\n", at);
    errors.push_back(check.substr(at, end - at));
    at = end;
  }
  if (errors.empty() && !check.empty()) errors.push_back(check);
  return errors;
}

std::vector<std::string> files_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fs_path(dir.file("")))) {
    if (entry.is_regular_file()) names.push_back(utf8_of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PdfFidelity, EveryRowGivesACopyThatLooksLikeItsInputOrFailsCleanly) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string input = dir.file("in.pdf");
    const std::string output = dir.file("in_compressed.pdf");
    row.make(input);
    std::filesystem::remove_all(fs_path(dir.file("scratch")));
    const std::string before = testing::read_bytes(input);
    // A copy from an earlier run stays until a new one is complete.
    const std::string earlier = "an earlier copy";
    if (row.outcome == Outcome::kFailure) testing::write_bytes(output, earlier);
    std::vector<std::string> lines;
    std::string error;
    try {
      compress_pdf({input, output, testing::settings_of(QUALITY, MAX_SIZE),
                    [&](const std::string& line) { lines.push_back(line); }});
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(testing::read_bytes(input), before);

    if (row.outcome == Outcome::kFailure) {
      EXPECT_NE(error, "");
      EXPECT_THAT(error, Not(HasSubstr("\n")));
      EXPECT_EQ(files_in(dir), (std::vector<std::string>{"in.pdf", "in_compressed.pdf"}));
      EXPECT_EQ(testing::read_bytes(output), earlier);
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"in.pdf", "in_compressed.pdf"}));
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("\n")));
    const bool skipped = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("Skipped") != std::string::npos;
    });
    if (row.skip.empty()) {
      EXPECT_FALSE(skipped) << ::testing::PrintToString(lines);
    } else {
      EXPECT_THAT(lines, ::testing::Contains(HasSubstr(row.skip)));
    }

    EXPECT_THAT(page_errors(testing::qpdf_problems(output)),
                ::testing::IsSubsetOf(page_errors(testing::qpdf_problems(input))));
    const int pages = qpdf_pages(input);
    EXPECT_EQ(qpdf_pages(output), pages);
    EXPECT_EQ(encryption_of(output), encryption_of(input));
    for (int page = 0; page < std::min(pages, 3); ++page) {
      const double value = testing::psnr(testing::render_page(input, page, 36),
                                         testing::render_page(output, page, 36));
      EXPECT_GE(value, row.min_psnr) << "page " << page + 1;
    }
  }
}

}  // namespace
}  // namespace trelvo
