// Puts an image's new data (a JPEG, or deflated tints) into its object, and puts the stored one
// back.
#ifndef TRELVO_ENGINE_IMAGE_REPLACEMENT_H_
#define TRELVO_ENGINE_IMAGE_REPLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/image_extraction.h"
#include "pdf/mupdf_call.h"

namespace trelvo {

// An image object as it was stored: its dictionary and its data, decrypted but not decoded.
class StoredImage {
 public:
  StoredImage(fz_context* ctx, pdf_document* doc, pdf_obj* ref);
  // As above, for an object that `image` was loaded from: a JPEG whose one filter is DCT is
  // taken from the image's stored data, which are then the object's data as stored, without
  // reading them again.
  StoredImage(fz_context* ctx, pdf_document* doc, pdf_obj* ref, fz_image* image);

  // Puts the stored dictionary and data back into the object.
  void restore(fz_context* ctx, pdf_document* doc, pdf_obj* ref) const;

  // The length of the stored data.
  std::size_t data_size(fz_context* ctx) const;

  // What the stored data hold of a picture file's private metadata, for a copy from which they
  // are to be gone.
  struct PrivateMetadata {
    // False for data whose metadata are not removed without re-encoding: JPEG 2000 data, a JPEG
    // behind another filter, a JPEG whose segments cannot be read.
    bool removable = true;
    // A JPEG's data without their private segments (see without_private_segments), when DCT is
    // their one filter and they held some.
    std::optional<std::string> without;
  };
  PrivateMetadata private_metadata(fz_context* ctx) const;

  // Puts `data`, coded as the stored data are, in place of those.
  void put_data(fz_context* ctx, pdf_document* doc, pdf_obj* ref, std::string_view data) const;

 private:
  PdfObjRef dict_;
  BufferRef data_;
};

// What re-packing images without loss made of their stored data, in bytes.
struct Repacked {
  std::uint64_t before = 0;
  std::uint64_t after = 0;
};

// The line that says how many images of a kind were kept as they show (`kept_what`, after the
// count), and how many of them re-packing made smaller (`repacked_how`, after "re-packed") and
// by how much.
std::string kept_line(std::size_t kept, const std::string& kept_what, std::size_t repacked,
                      const std::string& repacked_how, const Repacked& total);

// Puts the new data into the image object, which keeps its number, so that every page and form
// that draws it shows the new picture in the same place. A soft mask and a stencil mask stay:
// PDF maps masks onto the unit square, whatever their pixel size.
void replace_image(fz_context* ctx, pdf_document* doc, pdf_obj* ref, const Encoded& encoded,
                   const Original& extracted);

// What the replacement adds to the file before the writer compresses it: the new data, and the
// soft mask that carries a colour key's or JPX data's transparency when the image has none.
std::uint64_t replacement_bytes(fz_context* ctx, pdf_obj* ref, const Encoded& encoded,
                                const Original& extracted);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_REPLACEMENT_H_
