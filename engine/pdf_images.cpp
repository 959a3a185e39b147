#include "engine/pdf_images.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/file_io.h"
#include "engine/mupdf_call.h"
#include "engine/picture.h"

namespace trelvo {
namespace {

using vips::VImage;

struct BlobUnref {
  void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};
using BlobRef = std::unique_ptr<VipsBlob, BlobUnref>;

// Image object numbers in order of first appearance: pages in document order, and within a page
// the order of the listing. The replacement works on the object itself, so the page that first
// listed a number is not needed afterwards and is not kept.
class XrefPageMap {
 public:
  void add(int xref) {
    if (seen_.insert(xref).second) order_.push_back(xref);
  }
  const std::vector<int>& xrefs() const { return order_; }

 private:
  std::vector<int> order_;
  std::unordered_set<int> seen_;
};

struct XObjectEntry {
  int num;             // 0 for a direct object, which cannot be an image stream
  bool image;          // an image XObject
  pdf_obj* resources;  // the resources of a form XObject, or null
};

// Lists the image XObjects that `resources` names, in dictionary order; a form XObject's images
// are listed at the place where the form is named. A form is walked once per document: the
// images of a form met on an earlier page are already in the map, and a loop of forms ends.
void list_images(fz_context* ctx, pdf_obj* resources, XrefPageMap& map,
                 std::unordered_set<int>& forms_seen) {
  struct Level {
    pdf_obj* xobjects;
    int count;
    int next;
  };
  std::vector<Level> levels;
  const auto enter = [&](pdf_obj* res) {
    const Level level = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
      return Level{xobjects, pdf_dict_len(c, xobjects), 0};
    });
    if (level.count > 0) levels.push_back(level);
  };
  enter(resources);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.count) {
      levels.pop_back();
      continue;
    }
    pdf_obj* const xobjects = level.xobjects;
    const int index = level.next++;
    const XObjectEntry entry = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* xobject = pdf_dict_get_val(c, xobjects, index);
      pdf_obj* subtype = pdf_dict_get(c, xobject, PDF_NAME(Subtype));
      const bool form = pdf_name_eq(c, subtype, PDF_NAME(Form));
      return XObjectEntry{pdf_to_num(c, xobject), pdf_name_eq(c, subtype, PDF_NAME(Image)) != 0,
                          form ? pdf_dict_get(c, xobject, PDF_NAME(Resources)) : nullptr};
    });
    if (entry.num <= 0) continue;
    if (entry.image) {
      map.add(entry.num);
    } else if (entry.resources != nullptr && forms_seen.insert(entry.num).second) {
      enter(entry.resources);
    }
  }
}

XrefPageMap build_xref_page_map(fz_context* ctx, pdf_document* doc) {
  XrefPageMap map;
  std::unordered_set<int> forms_seen;
  const int pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, doc); });
  for (int i = 0; i < pages; ++i) {
    pdf_obj* resources = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_dict_get_inheritable(c, pdf_lookup_page_obj(c, doc, i), PDF_NAME(Resources));
    });
    list_images(ctx, resources, map, forms_seen);
  }
  return map;
}

struct ImageHeader {
  int width;
  int height;
  bool stencil;
};

// The samples of an image as a picture, with what the replacement needs to know about them.
struct Extracted {
  Picture picture;
  // Components of the colour space the samples are in when that is the image's own (after
  // expanding a palette); 0 when MuPDF converted them to RGB.
  int source_components;
  // The image's transparency from a colour key or from JPX data, one byte per pixel at the
  // decoded size; empty when there is none.
  std::string alpha;
  int alpha_width = 0;
  int alpha_height = 0;
};

void check_pixel_count(const ImageHeader& header) {
  const auto pixels =
      static_cast<std::uint64_t>(std::max(header.width, 0)) * std::max(header.height, 0);
  if (pixels > MAX_PICTURE_PIXELS) {
    throw ImageError("Image size (" + std::to_string(header.width) + " x " +
                     std::to_string(header.height) + " pixels) exceeds the limit of " +
                     std::to_string(MAX_PICTURE_PIXELS) + " pixels");
  }
}

// The stored bytes, when they are a JPEG file that means exactly what the image shows: grey or
// RGB, no decode array, no colour key, no colour transform of the PDF's own.
std::optional<std::string_view> stored_jpeg(fz_context* ctx, fz_image* image) {
  fz_buffer* jpeg = mupdf_call(ctx, [&](fz_context* c) -> fz_buffer* {
    fz_compressed_buffer* stored = fz_compressed_image_buffer(c, image);
    if (stored == nullptr || stored->params.type != FZ_IMAGE_JPEG ||
        stored->params.u.jpeg.color_transform != -1 || image->use_decode || image->use_colorkey ||
        image->colorspace == nullptr) {
      return nullptr;
    }
    const enum fz_colorspace_type type = fz_colorspace_type(c, image->colorspace);
    const int n = fz_colorspace_n(c, image->colorspace);
    if (!((type == FZ_COLORSPACE_GRAY && n == 1) || (type == FZ_COLORSPACE_RGB && n == 3))) {
      return nullptr;
    }
    return stored->buffer;
  });
  if (jpeg == nullptr) return std::nullopt;
  return buffer_bytes(ctx, jpeg);
}

// The samples MuPDF decodes (decode array, palette, bit depth and colour key applied), held as an
// uncompressed TIFF so that the picture functions can take them like any decoded file. Damaged
// data that MuPDF only warns about (and pads or cuts short) fails, as it does for picture files.
Extracted decode_samples(MupdfContext& context, fz_image* image) {
  fz_context* const ctx = context.get();
  PixmapRef pixmap(ctx, mupdf_call(ctx, [&](fz_context* c) {
                     return fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
                   }));
  if (context.warning_count() > 0) throw MupdfError(std::string(context.last_warning()));
  struct Layout {
    int width;
    int height;
    int components;  // colour components, alpha not counted
    int alpha;
    int stride;
    bool device;  // grey, RGB or CMYK samples that need no conversion
  };
  const auto layout_of = [&](fz_pixmap* pix) {
    return mupdf_call(ctx, [&](fz_context* c) {
      fz_colorspace* cs = fz_pixmap_colorspace(c, pix);
      const enum fz_colorspace_type type = cs ? fz_colorspace_type(c, cs) : FZ_COLORSPACE_NONE;
      const int components = fz_pixmap_colorants(c, pix);
      const bool device = (type == FZ_COLORSPACE_GRAY && components == 1) ||
                          (type == FZ_COLORSPACE_RGB && components == 3) ||
                          (type == FZ_COLORSPACE_CMYK && components == 4);
      return Layout{fz_pixmap_width(c, pix), fz_pixmap_height(c, pix), components,
                    fz_pixmap_alpha(c, pix), fz_pixmap_stride(c, pix), device};
    });
  };
  Layout layout = layout_of(pixmap.get());
  const bool converted = !layout.device;
  if (converted) {
    pixmap = PixmapRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                         return fz_convert_pixmap(c, pixmap.get(), fz_device_rgb(c), nullptr,
                                                  nullptr, fz_default_color_params, 1);
                       }));
    layout = layout_of(pixmap.get());
  }

  const int bands = layout.components + layout.alpha;
  const auto row_bytes = static_cast<std::size_t>(layout.width) * bands;
  const unsigned char* samples = fz_pixmap_samples(ctx, pixmap.get());
  std::string packed(row_bytes * layout.height, '\0');
  for (int y = 0; y < layout.height; ++y) {
    std::copy_n(samples + static_cast<std::size_t>(y) * layout.stride, row_bytes,
                packed.data() + y * row_bytes);
  }

  std::string alpha;
  if (layout.alpha != 0) {
    alpha.resize(static_cast<std::size_t>(layout.width) * layout.height);
    bool transparent = false;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
      alpha[i] = packed[i * bands + layout.components];
      transparent = transparent || static_cast<unsigned char>(alpha[i]) != 255;
    }
    if (!transparent) alpha.clear();
  }
  pixmap.reset();

  const VipsInterpretation interpretation = layout.components == 1   ? VIPS_INTERPRETATION_B_W
                                            : layout.components == 4 ? VIPS_INTERPRETATION_CMYK
                                                                     : VIPS_INTERPRETATION_sRGB;
  const VImage pixels = VImage::new_from_memory(packed.data(), packed.size(), layout.width,
                                                layout.height, bands, VIPS_FORMAT_UCHAR)
                            .copy(VImage::option()->set("interpretation", interpretation));
  const BlobRef tiff(pixels.tiffsave_buffer(
      VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_NONE)));
  std::size_t tiff_size = 0;
  const void* tiff_data = vips_blob_get(tiff.get(), &tiff_size);
  return Extracted{
      Picture::open_memory(std::string_view(static_cast<const char*>(tiff_data), tiff_size)),
      converted ? 0 : layout.components, std::move(alpha), layout.width, layout.height};
}

Extracted extract(MupdfContext& context, fz_image* image) {
  fz_context* const ctx = context.get();
  if (const std::optional<std::string_view> jpeg = stored_jpeg(ctx, image)) {
    Picture picture = Picture::open_memory(*jpeg);
    const int components = picture.mode() == PictureMode::kL     ? 1
                           : picture.mode() == PictureMode::kRgb ? 3
                                                                 : 0;
    const int expected =
        mupdf_call(ctx, [&](fz_context* c) { return fz_colorspace_n(c, image->colorspace); });
    if (components == expected) return Extracted{std::move(picture), components, {}, 0, 0};
  }
  return decode_samples(context, image);
}

// The step of the route between extraction and replacement: alpha and palettes go, the picture
// is fitted and encoded.
Picture prepared(const Picture& picture, int max_size) {
  const PictureMode mode = picture.mode();
  if (mode == PictureMode::kRgba || mode == PictureMode::kP || mode == PictureMode::kLa) {
    return _resize_if_needed(to_rgb(picture), max_size);
  }
  return _resize_if_needed(picture, max_size);
}

int jpeg_components(PictureMode mode) {
  switch (mode) {
    case PictureMode::kCmyk:
      return 4;
    case PictureMode::kRgb:
      return 3;
    default:
      return 1;
  }
}

// The image's own ICC colour space (or a palette's ICC base) when the new samples are in it;
// null otherwise, and then a device space is named.
pdf_obj* own_icc_colorspace(fz_context* c, pdf_obj* dict, int components) {
  pdf_obj* cs = pdf_dict_get(c, dict, PDF_NAME(ColorSpace));
  if (pdf_is_array(c, cs) && pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(Indexed))) {
    cs = pdf_array_get(c, cs, 1);
  }
  if (!pdf_is_array(c, cs) || !pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(ICCBased))) {
    return nullptr;
  }
  return pdf_dict_get_int(c, pdf_array_get(c, cs, 1), PDF_NAME(N)) == components ? cs : nullptr;
}

// Puts the JPEG data into the image object, which keeps its number, so that every page and form
// that draws it shows the new picture in the same place. A soft mask and a stencil mask stay:
// PDF maps masks onto the unit square, whatever their pixel size.
void replace_image(fz_context* ctx, pdf_document* doc, pdf_obj* ref, const std::string& jpeg,
                   const Picture& picture, const Extracted& extracted) {
  BufferRef data(ctx, mupdf_call(ctx, [&](fz_context* c) {
                   return fz_new_buffer_from_copied_data(
                       c, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
                 }));
  BufferRef alpha;
  PdfObjRef mask_dict;
  if (!extracted.alpha.empty()) {
    alpha = BufferRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                        return fz_new_buffer_from_copied_data(
                            c, reinterpret_cast<const unsigned char*>(extracted.alpha.data()),
                            extracted.alpha.size());
                      }));
    mask_dict =
        PdfObjRef(ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_dict(c, doc, 6); }));
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_dict_put(c, mask_dict.get(), PDF_NAME(Type), PDF_NAME(XObject));
      pdf_dict_put(c, mask_dict.get(), PDF_NAME(Subtype), PDF_NAME(Image));
      pdf_dict_put_int(c, mask_dict.get(), PDF_NAME(Width), extracted.alpha_width);
      pdf_dict_put_int(c, mask_dict.get(), PDF_NAME(Height), extracted.alpha_height);
      pdf_dict_put(c, mask_dict.get(), PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
      pdf_dict_put_int(c, mask_dict.get(), PDF_NAME(BitsPerComponent), 8);
    });
  }
  const int width = picture.width();
  const int height = picture.height();
  const int components = jpeg_components(picture.mode());
  const bool keep_icc = extracted.source_components == components;

  mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* icc = keep_icc ? own_icc_colorspace(c, ref, components) : nullptr;
    if (icc != nullptr) {
      pdf_dict_put(c, ref, PDF_NAME(ColorSpace), icc);
    } else {
      pdf_dict_put(c, ref, PDF_NAME(ColorSpace),
                   components == 4   ? PDF_NAME(DeviceCMYK)
                   : components == 3 ? PDF_NAME(DeviceRGB)
                                     : PDF_NAME(DeviceGray));
    }
    pdf_update_stream(c, doc, ref, data.get(), 1);
    pdf_dict_put(c, ref, PDF_NAME(Filter), PDF_NAME(DCTDecode));
    pdf_dict_put_int(c, ref, PDF_NAME(Width), width);
    pdf_dict_put_int(c, ref, PDF_NAME(Height), height);
    pdf_dict_put_int(c, ref, PDF_NAME(BitsPerComponent), 8);
    pdf_dict_del(c, ref, PDF_NAME(DecodeParms));
    pdf_dict_del(c, ref, PDF_NAME(DL));
    pdf_dict_del(c, ref, PDF_NAME(SMaskInData));
    // The JPEG encoder writes CMYK the way Adobe does, inverted.
    if (components == 4) {
      pdf_obj* decode = pdf_dict_put_array(c, ref, PDF_NAME(Decode), 8);
      for (int i = 0; i < 4; ++i) {
        pdf_array_push_int(c, decode, 1);
        pdf_array_push_int(c, decode, 0);
      }
    } else {
      pdf_dict_del(c, ref, PDF_NAME(Decode));
    }
    // A colour key cannot survive lossy data; its transparency moves into a soft mask.
    if (pdf_is_array(c, pdf_dict_get(c, ref, PDF_NAME(Mask)))) {
      pdf_dict_del(c, ref, PDF_NAME(Mask));
    }
    pdf_obj* smask = pdf_dict_get(c, ref, PDF_NAME(SMask));
    if (pdf_is_stream(c, smask)) {
      // Matte colours un-premultiply pixel by pixel, which needs both at one size.
      if (pdf_dict_get_int(c, smask, PDF_NAME(Width)) != width ||
          pdf_dict_get_int(c, smask, PDF_NAME(Height)) != height) {
        pdf_dict_del(c, smask, PDF_NAME(Matte));
      }
    } else if (mask_dict) {
      pdf_dict_put_drop(c, ref, PDF_NAME(SMask),
                        pdf_add_stream(c, doc, alpha.get(), mask_dict.get(), 0));
    }
  });
}

void recompress_image(MupdfContext& context, pdf_document* doc, int xref, int quality,
                      int max_size) {
  fz_context* const ctx = context.get();
  PdfObjRef ref(ctx,
                mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc, xref, 0); }));
  const ImageHeader header = mupdf_call(ctx, [&](fz_context* c) {
    return ImageHeader{pdf_dict_get_int(c, ref.get(), PDF_NAME(Width)),
                       pdf_dict_get_int(c, ref.get(), PDF_NAME(Height)),
                       pdf_dict_get_bool(c, ref.get(), PDF_NAME(ImageMask)) != 0};
  });
  // A stencil mask is one bit of paint per pixel, which a JPEG cannot carry.
  if (header.stencil) return;
  check_pixel_count(header);

  context.reset_warnings();
  ImageRef image(ctx,
                 mupdf_call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc, ref.get()); }));
  const Extracted extracted = extract(context, image.get());
  image.reset();
  const Picture picture = prepared(extracted.picture, max_size);
  const std::string jpeg = encode_jpeg(picture, quality);
  replace_image(ctx, doc, ref.get(), jpeg, picture, extracted);
}

[[noreturn]] void throw_write_error(const std::string& path) {
  throw std::runtime_error("Cannot write '" + path +
                           "': " + std::error_code(errno, std::generic_category()).message());
}

void close_written(UniqueFile file, const std::string& path) {
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) throw_write_error(path);
  if (std::fclose(file.release()) != 0) throw_write_error(path);
}

// A full rewrite: garbage collection at level 4 and compression of uncompressed streams.
void write_document(fz_context* ctx, pdf_document* doc, const std::string& path) {
  UniqueFile file = open_file(path, "wb");
  {
    OutputRef out(ctx,
                  mupdf_call(ctx, [&](fz_context* c) { return new_file_output(c, file.get()); }));
    pdf_write_options options = pdf_default_write_options;
    options.do_garbage = 4;
    options.do_compress = 1;
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_write_document(c, doc, out.get(), &options);
      fz_close_output(c, out.get());
    });
  }
  close_written(std::move(file), path);
}

// MuPDF writes no object streams, so a document that kept its small objects packed in them can
// come out larger than it went in even when its pictures shrank. qpdf packs them again; streams
// are copied as they are and encryption is kept, so the pages show exactly the same.
void pack_object_streams(const std::string& from, const std::string& to) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  UniqueFile in = open_file(from, "rb");
  pdf.processFile(from.c_str(), in.get(), false);
  UniqueFile out = open_file(to, "wb");
  QPDFWriter writer(pdf);
  writer.setOutputFile(to.c_str(), out.get(), false);
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setPreserveEncryption(true);
  writer.write();
  close_written(std::move(out), to);
}

// The copy is written beside the output and moved into place when complete, since MuPDF keeps
// reading the input while it writes; of the plain and the packed file the smaller one lands.
void save(fz_context* ctx, pdf_document* doc, const std::string& output_file) {
  PendingFile plain(output_file);
  write_document(ctx, doc, plain.temp_path());
  PendingFile packed(output_file, output_file + ".packed.tmp");
  pack_object_streams(plain.temp_path(), packed.temp_path());
  if (file_size_of(packed.temp_path()) < file_size_of(plain.temp_path())) {
    packed.commit();
  } else {
    plain.commit();
  }
}

}  // namespace

void _compress_pdf_images(const std::string& input_file, const std::string& output_file,
                          int quality, int max_size, const LogCallback& log) {
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  MupdfContext context;
  fz_context* const ctx = context.get();
  // Declared in this order so that the document goes before the stream it reads, and the stream
  // before the file.
  const UniqueFile input = open_file(input_file, "rb");
  const StreamRef stream(ctx, mupdf_call(ctx, [&](fz_context* c) {
                           return fz_open_file_ptr_no_close(c, input.get());
                         }));
  const PdfDocumentRef doc(ctx, mupdf_call(ctx, [&](fz_context* c) {
                             return pdf_open_document_with_stream(c, stream.get());
                           }));
  if (mupdf_call(ctx, [&](fz_context* c) { return pdf_needs_password(c, doc.get()); })) {
    throw MupdfError("cannot read a password-protected PDF without its password");
  }

  const XrefPageMap map = build_xref_page_map(ctx, doc.get());
  if (!map.xrefs().empty()) {
    say("   Found " + std::to_string(map.xrefs().size()) + " image(s) in the PDF, optimizing...");
  }
  for (const int xref : map.xrefs()) {
    try {
      recompress_image(context, doc.get(), xref, quality, max_size);
    } catch (const std::exception& e) {
      say(std::string("   -> Skipped 1 broken image in PDF: ") + e.what());
    }
    // Decoded pictures of this image would otherwise stay cached until the document closes.
    mupdf_call(ctx, [&](fz_context* c) { pdf_empty_store(c, doc.get()); });
  }

  if (file_exists(output_file)) remove_file(output_file);
  save(ctx, doc.get(), output_file);
}

}  // namespace trelvo
