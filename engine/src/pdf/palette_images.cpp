#include "pdf/palette_images.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/image_replacement.h"
#include "picture/picture.h"
#include "picture/picture_fitting.h"

namespace trelvo {

namespace {

// Indices beyond this many are left to be re-encoded rather than held whole, twice.
constexpr std::uint64_t MAX_PALETTE_PIXELS = 64ull << 20;

// A palette image that uses more than 16 colours is mostly a photo reduced to them, which a JPEG
// holds in a third of the bytes or less (an 800 x 500 photo of 200 colours: 222 KB deflated at
// its best, 60 KB as a JPEG at quality 60); with fewer it is a drawing, whose edges a JPEG blurs.
constexpr int MAX_DRAWING_BITS = 4;

struct Layout {
  bool plain = false;  // an Indexed image of 2 to 8 bits with nothing but its indices to decode
  int width = 0;
  int height = 0;
  int bits = 0;
};

// Runs inside mupdf_call().
bool has_coded_filter(fz_context* c, pdf_obj* dict) {
  pdf_obj* filter = pdf_dict_get(c, dict, PDF_NAME(Filter));
  const int count = pdf_is_array(c, filter) ? pdf_array_len(c, filter) : 1;
  for (int i = 0; i < count; ++i) {
    pdf_obj* one = pdf_is_array(c, filter) ? pdf_array_get(c, filter, i) : filter;
    if (pdf_name_eq(c, one, PDF_NAME(DCTDecode)) || pdf_name_eq(c, one, PDF_NAME(JPXDecode)) ||
        pdf_name_eq(c, one, PDF_NAME(JBIG2Decode)) ||
        pdf_name_eq(c, one, PDF_NAME(CCITTFaxDecode))) {
      return true;
    }
  }
  return false;
}

Layout layout_of(fz_context* ctx, pdf_obj* ref) {
  return mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* cs = pdf_dict_get(c, ref, PDF_NAME(ColorSpace));
    const bool indexed =
        pdf_is_array(c, cs) && pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(Indexed));
    const int width = pdf_dict_get_int(c, ref, PDF_NAME(Width));
    const int height = pdf_dict_get_int(c, ref, PDF_NAME(Height));
    const int bits = pdf_dict_get_int(c, ref, PDF_NAME(BitsPerComponent));
    const bool plain = indexed && (bits == 2 || bits == 4 || bits == 8) && width > 0 &&
                       height > 0 &&
                       static_cast<std::uint64_t>(width) * height <= MAX_PALETTE_PIXELS &&
                       pdf_dict_get(c, ref, PDF_NAME(Decode)) == nullptr &&
                       pdf_dict_get(c, ref, PDF_NAME(SMaskInData)) == nullptr &&
                       !pdf_dict_get_bool(c, ref, PDF_NAME(ImageMask)) && !has_coded_filter(c, ref);
    return Layout{plain, width, height, bits};
  });
}

std::size_t row_bytes(int width, int bits) {
  return (static_cast<std::size_t>(width) * bits + 7) / 8;
}

// The indices of rows packed at `bits`, one byte each; nothing when the data are not exactly
// as many rows as the image has.
std::optional<std::string> unpacked(std::string_view packed, const Layout& layout, int bits) {
  const std::size_t stride = row_bytes(layout.width, bits);
  if (packed.size() != stride * layout.height) return std::nullopt;
  std::string indices(static_cast<std::size_t>(layout.width) * layout.height, '\0');
  const int per_byte = 8 / bits;
  const int mask = (1 << bits) - 1;
  std::size_t at = 0;
  for (int y = 0; y < layout.height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(packed.data()) + stride * y;
    for (int x = 0; x < layout.width; ++x) {
      const int shift = 8 - bits * (x % per_byte + 1);
      indices[at++] = static_cast<char>((row[x / per_byte] >> shift) & mask);
    }
  }
  return indices;
}

std::string packed(std::string_view indices, const Layout& layout, int bits) {
  const std::size_t stride = row_bytes(layout.width, bits);
  std::string out(stride * layout.height, '\0');
  const int per_byte = 8 / bits;
  std::size_t at = 0;
  for (int y = 0; y < layout.height; ++y) {
    auto* row = reinterpret_cast<unsigned char*>(out.data()) + stride * y;
    for (int x = 0; x < layout.width; ++x) {
      const int shift = 8 - bits * (x % per_byte + 1);
      row[x / per_byte] |=
          static_cast<unsigned char>(static_cast<unsigned char>(indices[at++]) << shift);
    }
  }
  return out;
}

// The fewest bits a sample that holds every index of `indices` takes.
int fewest_bits(std::string_view indices) {
  unsigned char largest = 0;
  for (const char index : indices) largest = std::max(largest, static_cast<unsigned char>(index));
  return largest < 2 ? 1 : largest < 4 ? 2 : largest < 16 ? 4 : 8;
}

// The indices MuPDF decodes from the stored data, one byte each; nothing when MuPDF complains
// about them or they are not the image's rows.
std::optional<std::string> decoded_indices(MupdfContext& context, pdf_document* doc, int xref,
                                           const Layout& layout, int bits) {
  fz_context* const ctx = context.get();
  context.reset_warnings();
  const BufferRef samples(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_stream_number(c, doc, xref); }));
  if (context.warning_count() > 0) return std::nullopt;
  return unpacked(buffer_bytes(ctx, samples.get()), layout, bits);
}

enum class Outcome { kLeft, kKept, kRepacked };

// Keeps the image's palette and pixels, re-packed when that is smaller and decodes to the same
// indices; kLeft when its data are not plainly its indices, or when it uses more colours than a
// drawing does.
Outcome repack(MupdfContext& context, pdf_document* doc, int xref, const Layout& layout,
               Repacked& total) {
  fz_context* const ctx = context.get();
  const std::optional<std::string> indices =
      decoded_indices(context, doc, xref, layout, layout.bits);
  if (!indices) return Outcome::kLeft;
  const int bits = fewest_bits(*indices);
  if (bits > MAX_DRAWING_BITS) return Outcome::kLeft;
  const std::string rows = packed(*indices, layout, bits);
  const BufferRef deflated(ctx, mupdf_call(ctx, [&](fz_context* c) {
                             size_t length = 0;
                             unsigned char* data = fz_new_deflated_data(
                                 c, &length, reinterpret_cast<const unsigned char*>(rows.data()),
                                 rows.size(), FZ_DEFLATE_BEST);
                             return fz_new_buffer_from_data(c, data, length);
                           }));
  PdfObjRef ref(ctx,
                mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc, xref, 0); }));
  const StoredImage stored(ctx, doc, ref.get());
  const Repacked sizes{
      stored.data_size(ctx), mupdf_call(ctx, [&](fz_context* c) {
        return static_cast<std::uint64_t>(fz_buffer_storage(c, deflated.get(), nullptr));
      })};
  if (sizes.after >= sizes.before) return Outcome::kKept;
  mupdf_call(ctx, [&](fz_context* c) {
    pdf_update_stream(c, doc, ref.get(), deflated.get(), 1);
    pdf_dict_put(c, ref.get(), PDF_NAME(Filter), PDF_NAME(FlateDecode));
    pdf_dict_del(c, ref.get(), PDF_NAME(DecodeParms));
    pdf_dict_del(c, ref.get(), PDF_NAME(DL));
    pdf_dict_put_int(c, ref.get(), PDF_NAME(BitsPerComponent), bits);
  });
  bool same = false;
  try {
    same = decoded_indices(context, doc, xref, layout, bits) == indices;
  } catch (const MupdfError&) {
    // Data that do not decode are put back below.
  }
  if (!same) {
    stored.restore(ctx, doc, ref.get());
    return Outcome::kKept;
  }
  total.before += sizes.before;
  total.after += sizes.after;
  return Outcome::kRepacked;
}

// Whether the size limit or the image's shown size fits it smaller than it is.
bool shrinks(const Layout& layout, int xref, const CompressSettings& settings,
             const std::unordered_map<int, ShownSize>& shown) {
  int limit = settings.max_size;
  if (const auto use = shown.find(xref); use != shown.end()) {
    limit = tighter_limit(
        limit, shown_size_limit(layout.width, layout.height, use->second, settings.fit_dpi));
  }
  return fit_size(layout.width, layout.height, limit) != FitSize{layout.width, layout.height};
}

}  // namespace

std::vector<int> repack_palette_images(MupdfContext& context, pdf_document* doc,
                                       const std::vector<int>& xrefs,
                                       const CompressSettings& settings,
                                       const std::unordered_map<int, ShownSize>& shown,
                                       const LogCallback& say) {
  fz_context* const ctx = context.get();
  std::vector<int> others;
  std::size_t kept = 0;
  std::size_t repacked = 0;
  Repacked total;
  for (const int xref : xrefs) {
    Layout layout;
    try {
      PdfObjRef ref(
          ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc, xref, 0); }));
      layout = layout_of(ctx, ref.get());
    } catch (const MupdfError&) {
      // Its own reading fails it in the pipeline.
    }
    Outcome outcome = Outcome::kLeft;
    if (layout.plain && !shrinks(layout, xref, settings, shown)) {
      try {
        outcome = repack(context, doc, xref, layout, total);
      } catch (const MupdfError&) {
        // Its own reading fails it in the pipeline, with the message of that.
      }
      mupdf_call(ctx, [&](fz_context* c) { pdf_empty_store(c, doc); });
    }
    if (outcome == Outcome::kLeft) {
      others.push_back(xref);
      continue;
    }
    ++kept;
    if (outcome == Outcome::kRepacked) ++repacked;
  }
  if (kept > 0) {
    say(kept_line(kept, "palette image(s) with their palette", repacked, "without loss", total));
  }
  return others;
}

}  // namespace trelvo
