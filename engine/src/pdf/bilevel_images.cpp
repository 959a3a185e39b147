/*
 * Separates a PDF's bilevel images, handled here, from the rest, whose object numbers go back to
 * the caller. For each bilevel one, layout_of decides from the dictionary whether G4 can hold its
 * samples; repack then decodes them, encodes them, writes a smaller result into the document and
 * decodes that again to compare. A result that differs is undone from the StoredImage taken
 * beforehand. The document is changed in place, image by image, and the context's warnings are
 * reset before each decode.
 */
#include "pdf/bilevel_images.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/image_replacement.h"
#include "picture/picture_encoders.h"

namespace trelvo {

namespace {

// Decoded samples beyond this many bytes are left as stored rather than held whole.
constexpr std::uint64_t MAX_BILEVEL_BYTES = 64ull << 20;

// Runs inside mupdf_call().
bool has_filter(fz_context* c, pdf_obj* dict, pdf_obj* name) {
  pdf_obj* filter = pdf_dict_get(c, dict, PDF_NAME(Filter));
  // Filter holds either one name or an array of names for a chain, so both forms are searched.
  if (!pdf_is_array(c, filter)) return pdf_name_eq(c, filter, name);
  for (int i = 0; i < pdf_array_len(c, filter); ++i) {
    if (pdf_name_eq(c, pdf_array_get(c, filter, i), name)) return true;
  }
  return false;
}

// Runs inside mupdf_call().
bool is_bilevel(fz_context* c, pdf_obj* dict) {
  return pdf_dict_get_int(c, dict, PDF_NAME(BitsPerComponent)) == 1 ||
         has_filter(c, dict, PDF_NAME(JBIG2Decode)) ||
         has_filter(c, dict, PDF_NAME(CCITTFaxDecode));
}

// A colour space of one component, whose 1-bit samples G4 holds as they are. Runs inside
// mupdf_call().
bool one_component(fz_context* c, pdf_obj* dict) {
  pdf_obj* cs = pdf_dict_get(c, dict, PDF_NAME(ColorSpace));
  // An image without a ColorSpace, such as a stencil mask, passes neither this test nor the next
  // and so stays as stored.
  if (pdf_is_name(c, cs)) return pdf_name_eq(c, cs, PDF_NAME(DeviceGray));
  if (!pdf_is_array(c, cs)) return false;
  pdf_obj* family = pdf_array_get(c, cs, 0);
  if (pdf_name_eq(c, family, PDF_NAME(ICCBased))) {
    return pdf_dict_get_int(c, pdf_array_get(c, cs, 1), PDF_NAME(N)) == 1;
  }
  return pdf_name_eq(c, family, PDF_NAME(CalGray)) || pdf_name_eq(c, family, PDF_NAME(Indexed)) ||
         pdf_name_eq(c, family, PDF_NAME(Separation));
}

// Runs inside mupdf_call().
bool stored_as_g4(fz_context* c, pdf_obj* dict) {
  if (!has_filter(c, dict, PDF_NAME(CCITTFaxDecode))) return false;
  pdf_obj* parms = pdf_dict_get(c, dict, PDF_NAME(DecodeParms));
  // With a chain of filters the parameters form an array alongside it, and the last entry belongs
  // to the filter that yields the samples. A negative K means Group 4; a missing K reads as 0,
  // which is Group 3 and may still be re-packed.
  if (pdf_is_array(c, parms)) parms = pdf_array_get(c, parms, pdf_array_len(c, parms) - 1);
  return pdf_dict_get_int(c, parms, PDF_NAME(K)) < 0;
}

// What the dictionary says of an image. repackable implies bilevel, a positive width and height,
// and samples within MAX_BILEVEL_BYTES. A zeroed Layout, left when the dictionary cannot be read,
// counts as not bilevel.
struct Layout {
  bool bilevel;
  bool repackable;
  int width;
  int height;
};

Layout layout_of(fz_context* ctx, pdf_obj* ref) {
  return mupdf_call(ctx, [&](fz_context* c) {
    const bool bilevel = is_bilevel(c, ref);
    const int width = pdf_dict_get_int(c, ref, PDF_NAME(Width));
    const int height = pdf_dict_get_int(c, ref, PDF_NAME(Height));
    // Rows fill whole bytes: 1001 pixels take (1001 + 7) / 8 = 126 bytes. Negative sizes count as
    // 0, and 64-bit arithmetic keeps the largest int dimensions from wrapping past the limit.
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(width > 0 ? width : 0) + 7) / 8 * (height > 0 ? height : 0);
    // A missing BitsPerComponent reads as 0 and passes the <= 1 test, since the filter alone may
    // mark an image as bilevel.
    const bool repackable = bilevel && width > 0 && height > 0 && bytes <= MAX_BILEVEL_BYTES &&
                            pdf_dict_get_int(c, ref, PDF_NAME(BitsPerComponent)) <= 1 &&
                            one_component(c, ref) && !stored_as_g4(c, ref) &&
                            pdf_dict_get(c, ref, PDF_NAME(SMaskInData)) == nullptr;
    return Layout{bilevel, repackable, width, height};
  });
}

// The samples MuPDF decodes from the stored data, when they are whole; data that MuPDF only warns
// about fail, as they do in the pipeline.
std::optional<std::string> decoded_samples(MupdfContext& context, pdf_document* doc, int xref,
                                           const Layout& layout) {
  fz_context* const ctx = context.get();
  // Cleared so that the count read after loading speaks of this stream alone.
  context.reset_warnings();
  const BufferRef samples(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_stream_number(c, doc, xref); }));
  const std::string_view bytes = buffer_bytes(ctx, samples.get());
  // Needs a repackable layout, whose limit also keeps width + 7 within an int.
  const std::size_t expected =
      static_cast<std::size_t>(layout.width + 7) / 8 * static_cast<std::size_t>(layout.height);
  if (context.warning_count() > 0) {
    throw MupdfError(context.memory_refused() ? memory_refusal_message()
                                              : std::string(context.last_warning()));
  }
  if (bytes.size() != expected) return std::nullopt;
  return std::string(bytes);
}

// Whether two sets of rows of `width` 1-bit samples hold the same pixels; the bits that pad a
// row to whole bytes mean nothing, and decoders fill them as they like.
bool same_pixels(std::string_view a, std::string_view b, int width) {
  if (a.size() != b.size()) return false;
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  const int padding = static_cast<int>(stride * 8 - static_cast<std::size_t>(width));
  // For a width of 10 the stride is 2 and the padding 6, so the mask is 0xc0 and only the top two
  // bits of a row's last byte count. A width divisible by 8 gives 0xff.
  const auto last_mask = static_cast<unsigned char>(0xff << padding);
  for (std::size_t row = 0; row < a.size(); row += stride) {
    if (a.compare(row, stride - 1, b, row, stride - 1) != 0) return false;
    const auto x = static_cast<unsigned char>(a[row + stride - 1]);
    const auto y = static_cast<unsigned char>(b[row + stride - 1]);
    if (((x ^ y) & last_mask) != 0) return false;
  }
  return true;
}

// Re-packs the image as G4 when that is smaller and decodes to the same samples; what it was and
// what it became, or nothing when it stays as stored.
std::optional<Repacked> repack(MupdfContext& context, pdf_document* doc, int xref,
                               const Layout& layout) {
  fz_context* const ctx = context.get();
  const std::optional<std::string> samples = decoded_samples(context, doc, xref, layout);
  if (!samples) return std::nullopt;
  const BufferRef g4(ctx, mupdf_call(ctx, [&](fz_context* c) {
                       return fz_compress_ccitt_fax_g4(
                           c, reinterpret_cast<const unsigned char*>(samples->data()), layout.width,
                           layout.height);
                     }));
  PdfObjRef ref(ctx,
                mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc, xref, 0); }));
  // Taken before the stream is replaced: it gives the size to beat and holds what restore puts
  // back.
  const StoredImage stored(ctx, doc, ref.get());
  const Repacked sizes{stored.data_size(ctx), mupdf_call(ctx, [&](fz_context* c) {
                         return static_cast<std::uint64_t>(fz_buffer_storage(c, g4.get(), nullptr));
                       })};
  if (sizes.after >= sizes.before) return std::nullopt;
  mupdf_call(ctx, [&](fz_context* c) {
    // The final 1 says that the buffer is already compressed, so the entries describing it are set
    // by hand. Columns is needed because the filter otherwise assumes 1728, and DL goes because it
    // belonged to the old data.
    pdf_update_stream(c, doc, ref.get(), g4.get(), 1);
    pdf_dict_put(c, ref.get(), PDF_NAME(Filter), PDF_NAME(CCITTFaxDecode));
    pdf_obj* parms = pdf_dict_put_dict(c, ref.get(), PDF_NAME(DecodeParms), 3);
    pdf_dict_put_int(c, parms, PDF_NAME(K), -1);
    pdf_dict_put_int(c, parms, PDF_NAME(Columns), layout.width);
    pdf_dict_put_int(c, parms, PDF_NAME(Rows), layout.height);
    pdf_dict_del(c, ref.get(), PDF_NAME(DL));
    pdf_dict_put_int(c, ref.get(), PDF_NAME(BitsPerComponent), 1);
  });
  bool same = false;
  try {
    // Decoding from the document tests the new dictionary entries along with the data.
    const std::optional<std::string> again = decoded_samples(context, doc, xref, layout);
    same = again && same_pixels(*again, *samples, layout.width);
  } catch (const MupdfError&) {
    // Data that do not decode are put back below.
  }
  if (!same) {
    stored.restore(ctx, doc, ref.get());
    return std::nullopt;
  }
  return sizes;
}

}  // namespace

std::vector<int> repack_bilevel_images(MupdfContext& context, pdf_document* doc,
                                       const std::vector<int>& xrefs, const LogCallback& say) {
  fz_context* const ctx = context.get();
  std::vector<int> others;
  std::size_t bilevel = 0;
  std::size_t repacked = 0;
  Repacked total;
  for (const int xref : xrefs) {
    Layout layout{};
    try {
      PdfObjRef ref(
          ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc, xref, 0); }));
      layout = layout_of(ctx, ref.get());
    } catch (const MupdfError&) {
      // Its own reading fails it in the pipeline.
    }
    if (!layout.bilevel) {
      others.push_back(xref);
      continue;
    }
    // Counted before the repackable test, so the closing line includes images that stay as stored.
    ++bilevel;
    if (!layout.repackable) continue;
    try {
      if (const std::optional<Repacked> sizes = repack(context, doc, xref, layout)) {
        ++repacked;
        total.before += sizes->before;
        total.after += sizes->after;
      }
    } catch (const MupdfError& e) {
      say("   -> Skipped 1 broken image in PDF: image object " + std::to_string(xref) + ": " +
          one_line(e.what()));
    }
    // Reached whether re-packing worked or threw, so what MuPDF cached for one image does not pile
    // up over the next.
    mupdf_call(ctx, [&](fz_context* c) { pdf_empty_store(c, doc); });
  }
  if (bilevel > 0) {
    say(kept_line(bilevel, "bilevel image(s) bilevel and at their own size", repacked,
                  "as CCITT G4", total));
  }
  return others;
}

}  // namespace trelvo
