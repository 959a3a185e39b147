/*
 * Loads a font program into HarfBuzz, looks up glyphs in it and writes a copy cut down to chosen
 * glyphs. FontProgram copies the bytes into a blob, opens a face on the blob and a font on the
 * face, and its methods work from these. A bare CFF program first has its glyphs counted by
 * CffReader and is wrapped as OpenType; subset takes it out of the wrapper again. HbRef releases
 * the objects, and failures that HarfBuzz reports as null or empty results are thrown as
 * HarfBuzzError.
 */
#include "pdf/harfbuzz_call.h"

#include <cstddef>
#include <utility>

#include <hb-subset.h>
#include <hb.h>

namespace trelvo {
namespace {

// Owns one reference to a HarfBuzz object. HarfBuzz's destroy functions accept null.
template <class T, void (*Destroy)(T*)>
class HbRef {
 public:
  // Takes over the caller's reference without adding one, so a pointer that is only lent, such as
  // the sets of a subset input, must not be given to it.
  explicit HbRef(T* p = nullptr) : p_(p) {}
  HbRef(HbRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  HbRef& operator=(HbRef&& other) noexcept {
    if (this != &other) Destroy(std::exchange(p_, std::exchange(other.p_, nullptr)));
    return *this;
  }
  HbRef(const HbRef&) = delete;
  HbRef& operator=(const HbRef&) = delete;
  ~HbRef() { Destroy(p_); }

  T* get() const { return p_; }

 private:
  T* p_;
};

using BlobRef = HbRef<hb_blob_t, hb_blob_destroy>;
using FaceRef = HbRef<hb_face_t, hb_face_destroy>;
using FontRef = HbRef<hb_font_t, hb_font_destroy>;
using SubsetInputRef = HbRef<hb_subset_input_t, hb_subset_input_destroy>;

constexpr hb_tag_t CFF_TAG = HB_TAG('C', 'F', 'F', ' ');

BlobRef copied_blob(std::string_view bytes) {
  // Duplicated, so the caller's bytes may go once this returns. On failure hb_blob_create would
  // give an empty blob, which the null test would miss.
  BlobRef blob(hb_blob_create_or_fail(bytes.data(), static_cast<unsigned>(bytes.size()),
                                      HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr));
  if (blob.get() == nullptr) throw HarfBuzzError("HarfBuzz could not hold the font program");
  return blob;
}

std::string blob_bytes(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  return std::string(data != nullptr ? data : "", data != nullptr ? length : 0);
}

// Reads CFF's INDEX structures and Top DICT just far enough to count the CharStrings, which is
// the number of glyphs; 0 when the data is not such a font.
class CffReader {
 public:
  explicit CffReader(std::string_view data) : data_(data) {}

  // Steps over the header and the font names to the Top DICT, which tells where the CharStrings
  // INDEX starts, counted from the start of the data. The first two bytes of that INDEX are the
  // count.
  unsigned glyph_count() const {
    if (data_.size() < 4) return 0;
    std::size_t at = byte(2);  // the header's size
    at = skip_index(at);       // font names
    std::size_t dict = 0;
    std::size_t dict_end = 0;
    if (!first_of_index(at, dict, dict_end)) return 0;
    const long charstrings = top_dict_offset(dict, dict_end, 17);
    if (charstrings <= 0 || static_cast<std::size_t>(charstrings) + 2 > data_.size()) return 0;
    return number(static_cast<std::size_t>(charstrings), 2);
  }

 private:
  // A position past the end reads as 0, so damaged offsets cannot lead outside the data.
  unsigned byte(std::size_t at) const {
    return at < data_.size() ? static_cast<unsigned char>(data_[at]) : 0;
  }
  unsigned number(std::size_t at, unsigned size) const {
    unsigned value = 0;
    for (unsigned i = 0; i < size; ++i) value = value << 8 | byte(at + i);
    return value;
  }
  // The end of the INDEX at `at`; past the data when it is damaged.
  std::size_t skip_index(std::size_t at) const {
    const unsigned count = number(at, 2);
    if (count == 0) return at + 2;
    const unsigned size = byte(at + 2);
    if (size < 1 || size > 4) return data_.size();
    const std::size_t offsets = at + 3;
    // Offsets count from the byte before the objects, hence the - 1, and the last one marks the
    // end. With at = 4, count 2, size 1 and offsets 1, 5 and 9, the base is 7 + 3 - 1 = 9 and the
    // INDEX ends at 9 + 9 = 18.
    return offsets + (count + 1) * std::size_t{size} - 1 + number(offsets + count * size, size);
  }
  bool first_of_index(std::size_t at, std::size_t& begin, std::size_t& end) const {
    const unsigned count = number(at, 2);
    const unsigned size = byte(at + 2);
    if (count == 0 || size < 1 || size > 4) return false;
    const std::size_t offsets = at + 3;
    const std::size_t data = offsets + (count + 1) * std::size_t{size} - 1;
    begin = data + number(offsets, size);
    end = data + number(offsets + size, size);
    return begin < end && end <= data_.size();
  }
  // The integer operand of the DICT operator `op` in [at, end), or -1.
  long top_dict_offset(std::size_t at, std::size_t end, unsigned op) const {
    // Only the last operand is kept, as the operator sought takes one. Other operators clear it.
    long operand = -1;
    while (at < end) {
      const unsigned b0 = byte(at);
      if (b0 == 28) {
        operand = static_cast<short>(number(at + 1, 2));
        at += 3;
      } else if (b0 == 29) {
        operand = static_cast<int>(number(at + 1, 4));
        at += 5;
      } else if (b0 == 30) {
        operand = -1;  // a real number, which no offset is
        for (++at; at < end; ++at) {
          // Each byte holds two four-bit digits, and 0xf in either half ends the number: 0.5 is
          // 30, 0x0a, 0x5f, and the loop stops at 0x5f.
          if ((byte(at) & 0x0f) == 0x0f || (byte(at) & 0xf0) == 0xf0) break;
        }
        ++at;
      } else if (b0 >= 32 && b0 <= 246) {
        operand = static_cast<long>(b0) - 139;
        ++at;
      } else if (b0 >= 247 && b0 <= 250) {
        // Two bytes cover 108 to 1131: 247, 0 gives 108, and 250, 255 gives 768 + 255 + 108 =
        // 1131.
        operand = (static_cast<long>(b0) - 247) * 256 + byte(at + 1) + 108;
        at += 2;
      } else if (b0 >= 251 && b0 <= 254) {
        operand = -(static_cast<long>(b0) - 251) * 256 - byte(at + 1) - 108;
        at += 2;
      } else if (b0 == 12) {
        // An operator of two bytes. Skipping both keeps 12, 17 from being taken for operator 17.
        operand = -1;
        at += 2;
      } else if (b0 <= 21) {
        if (b0 == op) return operand;
        operand = -1;
        ++at;
      } else {
        // A reserved byte has no known length, so nothing after it can be read.
        return -1;
      }
    }
    return -1;
  }

  std::string_view data_;
};

// A bare CFF font inside the smallest OpenType wrapper that HarfBuzz reads it from.
BlobRef wrapped_cff(std::string_view cff) {
  const unsigned glyphs = CffReader(cff).glyph_count();
  if (glyphs == 0 || glyphs > 0xffff) throw HarfBuzzError("the CFF font program has no glyphs");
  // A maxp table of version 0.5 ends with the glyph count, high byte first: 300 glyphs give the
  // bytes 1 and 44.
  const char maxp[6] = {
      0, 0, 0x50, 0, static_cast<char>(glyphs >> 8), static_cast<char>(glyphs & 0xff)};
  const FaceRef builder(hb_face_builder_create());
  const BlobRef cff_blob = copied_blob(cff);
  const BlobRef maxp_blob = copied_blob(std::string_view(maxp, sizeof maxp));
  if (!hb_face_builder_add_table(builder.get(), CFF_TAG, cff_blob.get()) ||
      !hb_face_builder_add_table(builder.get(), HB_TAG('m', 'a', 'x', 'p'), maxp_blob.get())) {
    throw HarfBuzzError("HarfBuzz could not wrap the CFF font program");
  }
  return BlobRef(hb_face_reference_blob(builder.get()));
}

}  // namespace

struct FontProgram::Owners {
  BlobRef blob;
  FaceRef face;
  FontRef font;
};

FontProgram::FontProgram(std::string_view bytes, FontProgramKind kind)
    : owners_(std::make_unique<Owners>()), kind_(kind) {
  owners_->blob = kind == FontProgramKind::BareCff ? wrapped_cff(bytes) : copied_blob(bytes);
  // hb_face_create returns a face even for bytes that are no font, so the glyph count has to tell.
  // Index 0 is the first font of a collection.
  owners_->face = FaceRef(hb_face_create(owners_->blob.get(), 0));
  if (hb_face_get_glyph_count(owners_->face.get()) == 0) {
    throw HarfBuzzError("HarfBuzz finds no glyphs in the font program");
  }
  owners_->font = FontRef(hb_font_create(owners_->face.get()));
}

FontProgram::~FontProgram() = default;

unsigned FontProgram::glyph_count() const { return hb_face_get_glyph_count(owners_->face.get()); }

// The wrapper of a bare CFF program has no cmap, so nothing is found there; glyph_named can still
// use the names in the CFF data.
std::optional<unsigned> FontProgram::glyph_of(std::uint32_t unicode) const {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(owners_->font.get(), unicode, &glyph)) return std::nullopt;
  return glyph;
}

std::optional<unsigned> FontProgram::glyph_named(const std::string& name) const {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_glyph_from_name(owners_->font.get(), name.data(), static_cast<int>(name.size()),
                                   &glyph)) {
    return std::nullopt;
  }
  return glyph;
}

std::string FontProgram::subset(const std::vector<unsigned>& glyphs) const {
  const SubsetInputRef input(hb_subset_input_create_or_fail());
  if (input.get() == nullptr) throw HarfBuzzError("HarfBuzz could not start a subset");
  hb_set_t* const kept = hb_subset_input_glyph_set(input.get());
  for (const unsigned glyph : glyphs) hb_set_add(kept, glyph);
  // Leaving cmap whole works only because glyphs keep their numbers; after renumbering, its
  // entries would lead to the wrong outlines.
  hb_set_add(hb_subset_input_set(input.get(), HB_SUBSET_SETS_NO_SUBSET_TABLE_TAG),
             HB_TAG('c', 'm', 'a', 'p'));
  hb_set_t* const dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const hb_tag_t tag :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H')}) {
    hb_set_add(dropped, tag);
  }
  // With glyphs 40 and 90 kept, RETAIN_GIDS leaves 90 at 90 instead of moving it to 2. Without
  // NOTDEF_OUTLINE, glyph 0 would stay but lose its outline.
  hb_subset_input_set_flags(input.get(),
                            HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE |
                                HB_SUBSET_FLAGS_GLYPH_NAMES | HB_SUBSET_FLAGS_NAME_LEGACY);
  const FaceRef result(hb_subset_or_fail(owners_->face.get(), input.get()));
  if (result.get() == nullptr) throw HarfBuzzError("HarfBuzz could not subset the font program");
  // A bare program must come back bare, so only the CFF table is taken from the result.
  const BlobRef bytes(kind_ == FontProgramKind::BareCff
                          ? hb_face_reference_table(result.get(), CFF_TAG)
                          : hb_face_reference_blob(result.get()));
  std::string out = blob_bytes(bytes.get());
  if (out.empty()) throw HarfBuzzError("HarfBuzz wrote an empty font program");
  return out;
}

}  // namespace trelvo
