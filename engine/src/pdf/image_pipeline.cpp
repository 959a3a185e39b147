#include "pdf/image_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "pdf/image_check.h"
#include "pdf/image_extraction.h"
#include "pdf/image_replacement.h"
#include "picture/picture_fitting.h"
#include "picture/picture_header.h"
#include "picture/picture_jobs.h"
#include "picture/vips_call.h"
#include "platform/heap_release.h"
#include "platform/size_text.h"

namespace trelvo {

using vips::VImage;

namespace {

// Runs work on the route's own thread while jobs may run on others: libvips' errors come out
// cleaned, and a tile that failed in a worker thread fails the work. `work` must leave the
// document as it found it, since it runs again alone when libvips reported anything meanwhile.
template <class F>
auto beside_jobs(F&& work) {
  return vips_job([&] { return vips_call(work); });
}

// The objects an image's outcome depends on (its own, its soft mask and its mask) and those its
// replacement changes (its own).
struct ImageObjects {
  std::vector<int> reads;
  std::vector<int> writes;
  // What its re-encoding is estimated to hold.
  std::uint64_t bytes;
};

// Enough of a stored JPEG's start to hold its frame and first scan header behind the usual
// metadata, and of a JPX's for its codestream header; a header further in leaves the image
// estimated as MuPDF's pixmap.
constexpr std::size_t JPEG_HEAD_BYTES = 64 << 10;

// What OpenJPEG's samples and MuPDF's pixmap of a JPX may hold together.
constexpr std::uint64_t MAX_JPX_DECODE_BYTES = 768ull << 20;

// The first JPEG_HEAD_BYTES of the image's stored data when its one filter is `filter`; empty
// otherwise.
std::string stored_head(fz_context* ctx, pdf_document* doc, pdf_obj* dict, pdf_obj* filter) {
  StreamRef stream(ctx, mupdf_call(ctx, [&](fz_context* c) -> fz_stream* {
                     pdf_obj* own = pdf_dict_get(c, dict, PDF_NAME(Filter));
                     if (pdf_is_array(c, own) && pdf_array_len(c, own) == 1)
                       own = pdf_array_get(c, own, 0);
                     if (!pdf_name_eq(c, own, filter)) return nullptr;
                     return pdf_open_raw_stream_number(c, doc, pdf_to_num(c, dict));
                   }));
  if (!stream) return {};
  std::string head(JPEG_HEAD_BYTES, '\0');
  head.resize(mupdf_call(ctx, [&](fz_context* c) {
    return fz_read(c, stream.get(), reinterpret_cast<unsigned char*>(head.data()), head.size());
  }));
  return head;
}

// The first bytes of the image's data when they are a JPEG file that the picture functions
// decode: DCT alone, without a matte; empty otherwise.
std::string stored_jpeg_head(fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
  if (mupdf_call(ctx, [&](fz_context* c) { return has_matte(c, dict); })) return {};
  return stored_head(ctx, doc, dict, PDF_NAME(DCTDecode));
}

// OpenJPEG decodes a JPX whole, four bytes a sample, before MuPDF copies it into a pixmap of one
// byte a sample, and MuPDF loads a JPX as soon as the image is loaded; its size is therefore
// checked from its codestream header first. Data without a header that can be read are left to
// MuPDF to refuse. Returns the size read.
std::optional<JpxSize> checked_jpx_size(fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
  const std::optional<JpxSize> size = jpx_size(stored_head(ctx, doc, dict, PDF_NAME(JPXDecode)));
  if (!size) return size;
  // In floating point: 32-bit sides and 16-bit component counts can pass 64 bits together.
  const double bytes = static_cast<double>(size->width) * static_cast<double>(size->height) *
                       static_cast<double>(size->components) * 5;
  if (bytes > static_cast<double>(MAX_JPX_DECODE_BYTES)) {
    throw ImageError("decoding its JPEG 2000 data of " + std::to_string(size->width) + " x " +
                     std::to_string(size->height) + " pixels would hold " +
                     std::to_string(static_cast<std::uint64_t>(bytes / (1 << 20))) +
                     " MiB at once, over the limit of " +
                     std::to_string(MAX_JPX_DECODE_BYTES >> 20) + " MiB");
  }
  return size;
}

// A stored JPEG that the picture functions decode is estimated from its header; samples that
// MuPDF decodes are held as a pixmap of up to four bytes a pixel, or a byte a tint of more spot
// colours, while their job runs.
ImageObjects image_objects(fz_context* ctx, pdf_document* doc, int xref, int max_size) {
  struct Numbers {
    int smask;
    int mask;
    std::uint64_t pixels;
  };
  PdfObjRef ref(ctx,
                mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc, xref, 0); }));
  const Numbers numbers = mupdf_call(ctx, [&](fz_context* c) {
    const auto side = [&](pdf_obj* key) {
      return static_cast<std::uint64_t>(std::max(0, pdf_dict_get_int(c, ref.get(), key)));
    };
    return Numbers{pdf_to_num(c, pdf_dict_get(c, ref.get(), PDF_NAME(SMask))),
                   pdf_to_num(c, pdf_dict_get(c, ref.get(), PDF_NAME(Mask))),
                   side(PDF_NAME(Width)) * side(PDF_NAME(Height))};
  });
  ImageObjects objects{{xref}, {xref}, picture_jobs_memory_budget()};
  if (numbers.smask > 0) objects.reads.push_back(numbers.smask);
  if (numbers.mask > 0) objects.reads.push_back(numbers.mask);
  const std::optional<std::uint64_t> jpeg_estimate = reencoding_bytes_estimate(
      stored_jpeg_head(ctx, doc, ref.get()), max_size, DctScaling::kFitted);
  if (jpeg_estimate) {
    objects.bytes = std::min(*jpeg_estimate, picture_jobs_memory_budget());
  } else {
    const auto per_pixel = static_cast<std::uint64_t>(std::max(4, spot_colorants(ctx, ref.get())));
    if (numbers.pixels <= picture_jobs_memory_budget() / per_pixel)
      objects.bytes = numbers.pixels * per_pixel;
  }
  return objects;
}

// An image read ahead of its turn and handed to a job, or one that failed before it could be.
struct Staged {
  int xref = 0;
  FitSize check{};
  // The route's settings with the size limit that the image's shown size tightens.
  CompressSettings settings;
  bool fitted_to_shown = false;
  std::vector<int> writes;
  std::function<Encoded()> job;
  std::exception_ptr failure;
  // Why the image stays as stored without being read, when it does.
  std::string kept;
  // For samples that MuPDF decoded: what the replacement needs of the original, and the pixmap
  // that the job reads. A stored JPEG's job decodes it and tells these itself.
  std::optional<Original> original;
  PixmapRef pixmap;
  // For a stored JPEG: the image whose stored bytes the job reads where MuPDF holds them.
  ImageRef stored;
};

// Reads the images in map order on this thread, which alone touches the document, hands their
// decoding and encoding to jobs, and replaces them in the same order as the jobs end. An image is
// read only once every earlier image whose replacement changes what it reads is replaced, so
// copies and log lines are the same however far ahead it reads.
class ImagePipeline {
 public:
  ImagePipeline(MupdfContext& context, pdf_document* doc, const CompressSettings& settings,
                const std::unordered_map<int, ShownSize>& shown, LogCallback say, int threads,
                std::size_t images, FittedPictures* fitted)
      : context_(context),
        doc_(doc),
        settings_(settings),
        shown_(shown),
        say_(std::move(say)),
        fitted_(fitted),
        jobs_(threads, images) {}

  void add(int xref) {
    ImageObjects objects{{xref}, {xref}, picture_jobs_memory_budget()};
    try {
      objects = image_objects(context_.get(), doc_, xref, settings_.max_size);
    } catch (const MupdfError&) {
      // The image cannot be read; its own reading fails it in its turn.
    }
    while (changes_any(objects.reads)) finish_oldest();
    while (!jobs_.has_room(objects.bytes)) finish_oldest();
    Staged staged;
    try {
      staged = beside_jobs([&] { return stage(xref); });
    } catch (...) {
      staged.failure = std::current_exception();
    }
    staged.xref = xref;
    staged.writes = objects.writes;
    if (staged.job) jobs_.submit(std::move(staged.job), objects.bytes);
    staged_.push_back(std::move(staged));
  }

  void finish() {
    while (!staged_.empty()) finish_oldest();
    if (trim_at_end_) release_free_heap();
  }

  ReplacedImages replaced() const { return {fitted_to_shown_, held_private_}; }

 private:
  bool changes_any(const std::vector<int>& objects) const {
    return std::any_of(staged_.begin(), staged_.end(), [&](const Staged& staged) {
      return std::find_first_of(staged.writes.begin(), staged.writes.end(), objects.begin(),
                                objects.end()) != staged.writes.end();
    });
  }

  // The image's header checked and its samples extracted, and the job that encodes them.
  Staged stage(int xref) {
    fz_context* const ctx = context_.get();
    PdfObjRef ref(
        ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc_, xref, 0); }));
    const ImageHeader header = mupdf_call(ctx, [&](fz_context* c) {
      const bool jpx = pdf_is_jpx_image(c, ref.get());
      return ImageHeader{pdf_dict_get_int(c, ref.get(), PDF_NAME(Width)),
                         pdf_dict_get_int(c, ref.get(), PDF_NAME(Height)),
                         jpx || pdf_dict_get(c, ref.get(), PDF_NAME(ColorSpace)) != nullptr};
    });
    check_header(header);
    const std::optional<JpxSize> jpx = checked_jpx_size(ctx, doc_, ref.get());
    Staged staged;
    // Four components of JPEG 2000 data that the dictionary gives no colour space are RGB and
    // alpha, as /SMaskInData or the data's own colour box say, or CMYK: MuPDF 1.21 takes them
    // all for CMYK and Ghostscript for RGB, so that a copy of either reading changes what the
    // other reader showed.
    if (jpx && jpx->components == 4 && mupdf_call(ctx, [&](fz_context* c) {
          return pdf_dict_get(c, ref.get(), PDF_NAME(ColorSpace)) == nullptr;
        })) {
      staged.kept = "its four JPEG 2000 components are read as CMYK or as RGB and alpha";
      return staged;
    }
    if (foreign_icc_profile(ctx, ref.get())) {
      staged.kept = "its ICC profile is not of grey, RGB or CMYK colours";
      return staged;
    }
    staged.check = check_size(header.width, header.height);
    staged.settings = settings_;
    // Only pictures stored losslessly are judged: the others become JPEG as without the option.
    staged.settings.convert_photos =
        settings_.convert_photos &&
        mupdf_call(ctx, [&](fz_context* c) { return stored_losslessly_unmasked(c, ref.get()); });
    if (const auto use = shown_.find(xref); use != shown_.end()) {
      const int limit =
          shown_size_limit(header.width, header.height, use->second, settings_.fit_dpi);
      staged.settings.max_size = tighter_limit(settings_.max_size, limit);
      staged.fitted_to_shown = limit > 0 && staged.settings.max_size == limit &&
                               fit_size(header.width, header.height, limit) !=
                                   fit_size(header.width, header.height, settings_.max_size);
    }
    const CompressSettings& settings = staged.settings;
    // Spot colours stay spot colours: MuPDF's RGB for them is not what print or other readers
    // show. A JPEG holds one component or four; tints of other counts are deflated without loss,
    // which only fitting them smaller makes worth doing.
    const int colorants = spot_colorants(ctx, ref.get());
    if (colorants > 0 && colorants != 1 && colorants != 4 &&
        fit_size(header.width, header.height, settings.max_size) ==
            FitSize{header.width, header.height}) {
      staged.kept = "its " + std::to_string(colorants) + " spot colours are at their size already";
      return staged;
    }

    context_.reset_warnings();
    ImageRef image(
        ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc_, ref.get()); }));
    const bool matte = mupdf_call(ctx, [&](fz_context* c) { return has_matte(c, ref.get()); });
    const std::optional<std::string_view> jpeg =
        matte ? std::nullopt : stored_jpeg(ctx, image.get());
    if (jpeg) {
      const int expected = mupdf_call(
          ctx, [&](fz_context* c) { return fz_colorspace_n(c, image.get()->colorspace); });
      staged.job = [bytes = *jpeg, expected, settings, check = staged.check, kept = fitted_,
                    key = static_cast<std::size_t>(xref)] {
        return vips_call(
            [&] { return encoded_stored_jpeg(bytes, expected, settings, check, kept, key); });
      };
      staged.stored = std::move(image);
      return staged;
    }
    const std::optional<StoredFlate> flate =
        context_.warning_count() == 0 ? stored_flate(ctx, ref.get(), image.get()) : std::nullopt;
    if (flate) {
      staged.job = [flate = *flate, settings, check = staged.check] {
        return vips_call([&] { return encoded_stored_flate(flate, settings, check); });
      };
      staged.stored = std::move(image);
      return staged;
    }
    Extracted extracted = decode_samples(context_, doc_, ref.get(), image.get(), staged.check);
    staged.original = std::move(extracted.original);
    staged.pixmap = std::move(extracted.pixmap);
    staged.job = [samples = extracted.samples, spot = staged.original->spot_colours, settings,
                  check = staged.check] {
      return vips_call([&] { return encoded_samples(samples, spot, settings, check); });
    };
    return staged;
  }

  // A stored JPEG whose own decoding does not serve, decoded by MuPDF and encoded here.
  Encoded decoded_here(Staged& staged) {
    return beside_jobs([&] {
      fz_context* const ctx = context_.get();
      PdfObjRef ref(ctx, mupdf_call(ctx, [&](fz_context* c) {
                      return pdf_new_indirect(c, doc_, staged.xref, 0);
                    }));
      context_.reset_warnings();
      ImageRef image(
          ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc_, ref.get()); }));
      Extracted extracted = decode_samples(context_, doc_, ref.get(), image.get(), staged.check);
      image.reset();
      Encoded out = encoded_samples(extracted.samples, extracted.original.spot_colours,
                                    staged.settings, staged.check);
      out.original = std::move(extracted.original);
      return out;
    });
  }

  void finish_oldest() {
    Staged staged = std::move(staged_.front());
    staged_.pop_front();
    fz_context* const ctx = context_.get();
    // Whether the image's turn may have left large blocks free: not when the job started from
    // pixels an earlier pass fitted.
    bool decoded = true;
    try {
      if (staged.failure) std::rethrow_exception(staged.failure);
      if (!staged.kept.empty()) {
        say_("   -> Kept 1 image as stored in PDF: image object " + std::to_string(staged.xref) +
             " (" + staged.kept + ")");
        return forget_decoded(decoded);
      }
      Encoded encoded = jobs_.take();
      decoded = !encoded.from_kept;
      if (encoded.needs_decoding) encoded = decoded_here(staged);
      if (encoded.line_art) {
        say_("   -> Kept 1 image as stored in PDF: image object " + std::to_string(staged.xref) +
             " is not a photo (a screenshot or line art)");
        return forget_decoded(decoded);
      }
      if (encoded.device_reference) {
        fz_colorspace* space = mupdf_call(ctx, [&](fz_context* c) {
          const int n = encoded.original->source_components;
          return n == 1 ? fz_device_gray(c) : n == 4 ? fz_device_cmyk(c) : fz_device_rgb(c);
        });
        encoded.original->reference =
            srgb_view(ctx, space, *encoded.device_reference, staged.check);
      }
      PdfObjRef ref(ctx, mupdf_call(ctx, [&](fz_context* c) {
                      return pdf_new_indirect(c, doc_, staged.xref, 0);
                    }));
      const StoredImage stored = staged.stored
                                     ? StoredImage(ctx, doc_, ref.get(), staged.stored.get())
                                     : StoredImage(ctx, doc_, ref.get());
      // From here on the pictures are asked only for their size and mode, not for pixels.
      staged.pixmap.reset();
      staged.stored.reset();
      const Original original =
          staged.original ? std::move(*staged.original) : std::move(*encoded.original);

      // Deflated tints are kept when they are not smaller, as any lossless re-packing is.
      if (settings_.never_larger || encoded.tints > 0) {
        // With strip_private the stored data stand in without their private metadata, and not
        // at all when these cannot be removed so.
        StoredImage::PrivateMetadata metadata;
        if (settings_.strip_private) {
          metadata = stored.private_metadata(ctx);
          if (!metadata.removable || metadata.without) held_private_ = true;
        }
        const std::uint64_t stand_in =
            metadata.without ? metadata.without->size() : stored.data_size(ctx);
        const std::uint64_t after = replacement_bytes(ctx, ref.get(), encoded, original);
        if (metadata.removable && after >= stand_in) {
          if (metadata.without) stored.put_data(ctx, doc_, ref.get(), *metadata.without);
          say_("   -> Kept 1 image as stored in PDF" +
               std::string(metadata.without ? " without its private metadata" : "") +
               ": image object " + std::to_string(staged.xref) + " (re-encoded " +
               format_size(after) + ", not smaller than " + format_size(stand_in) + ")");
          return forget_decoded(decoded);
        }
      }
      try {
        replace_image(ctx, doc_, ref.get(), encoded, original);
        beside_jobs([&] {
          check_replacement(ctx, doc_, ref.get(), original.reference, staged.check,
                            original.spot_colours);
        });
      } catch (...) {
        stored.restore(ctx, doc_, ref.get());
        throw;
      }
      if (staged.fitted_to_shown) ++fitted_to_shown_;
    } catch (const std::exception& e) {
      say_("   -> Skipped 1 broken image in PDF: image object " + std::to_string(staged.xref) +
           ": " + one_line(e.what()));
    }
    forget_decoded(decoded);
  }

  // Decoded pictures of an image would otherwise stay cached until the document closes. The heap
  // is trimmed after each image that decoded pixels, which keeps the peak near one image's;
  // otherwise once, when the pipeline is done, since trimming costs the route's thread several
  // milliseconds an image and the pixels kept from an earlier pass free little.
  void forget_decoded(bool decoded) {
    mupdf_call(context_.get(), [&](fz_context* c) { pdf_empty_store(c, doc_); });
    if (decoded) {
      release_free_heap();
    } else {
      trim_at_end_ = true;
    }
  }

  MupdfContext& context_;
  pdf_document* doc_;
  const CompressSettings settings_;
  const std::unordered_map<int, ShownSize>& shown_;
  LogCallback say_;
  FittedPictures* const fitted_;
  std::size_t fitted_to_shown_ = 0;
  bool held_private_ = false;
  bool trim_at_end_ = false;
  // Declared before the jobs, which may read the pixmaps until they have ended.
  std::deque<Staged> staged_;
  OrderedJobs<Encoded> jobs_;
};

}  // namespace

ReplacedImages replace_images(MupdfContext& context, pdf_document* doc,
                              const std::vector<int>& xrefs, const CompressSettings& settings,
                              const std::unordered_map<int, ShownSize>& shown,
                              const LogCallback& say, int threads, FittedPictures* fitted) {
  ImagePipeline pipeline(context, doc, settings, shown, say, threads, xrefs.size(), fitted);
  for (const int xref : xrefs) pipeline.add(xref);
  pipeline.finish();
  return pipeline.replaced();
}

}  // namespace trelvo
