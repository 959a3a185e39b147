/*
 * Converts between UTF-8 and UTF-16, throwing at the first fault so that no partial text is
 * returned. Towards UTF-16, the lead byte sets the sequence's length and the finished code point
 * is checked before it becomes one or two units; the way back joins surrogate pairs, then encodes
 * through append_utf8.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace trelvo {
namespace {

[[noreturn]] void throw_invalid_utf8(std::size_t at) {
  throw InvalidTextError("not valid UTF-8 text (at byte " + std::to_string(at) + ")", at);
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// What a lead byte says of its sequence; length 0 for a byte that cannot start one.
struct Sequence {
  std::size_t length;
  unsigned char lead_bits;
  char32_t smallest;  // below this the sequence is an overlong form
};

// Continuation bytes and 0xF8 upwards get length 0. 0xC0 and 0xF5 pass here, and the caller's
// check of the finished code point refuses them.
Sequence sequence_of(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return {2, 0x1F, 0x80};
  if ((lead & 0xF0) == 0xE0) return {3, 0x0F, 0x800};
  if ((lead & 0xF8) == 0xF0) return {4, 0x07, 0x10000};
  return {0, 0, 0};
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const Sequence sequence = sequence_of(lead);
    if (sequence.length == 0) throw_invalid_utf8(i);
    const std::size_t length = sequence.length;
    char32_t code = lead & sequence.lead_bits;
    // Must come before the loop, which reads utf8[i + k] unchecked. Faults are reported at the
    // lead byte, not at the byte that failed.
    if (utf8.size() - i < length) throw_invalid_utf8(i);
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if (!is_continuation(c)) throw_invalid_utf8(i);
      code = (code << 6) | (c & 0x3F);
    }
    if (code < sequence.smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      throw_invalid_utf8(i);
    }
    // U+1F600 leaves 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      // Skips the low surrogate just used, which would otherwise be taken for a lone one.
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      throw InvalidTextError(
          "not valid UTF-16 text (a lone surrogate at unit " + std::to_string(i) + ")", i);
    }
    append_utf8(out, code);
  }
  return out;
}

// Each continuation byte takes six bits, highest first: U+20AC becomes E2 82 AC. A surrogate
// passed in would be encoded, not refused.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace trelvo
