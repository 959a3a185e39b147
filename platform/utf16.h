// UTF-8 and UTF-16 text, converted strictly: Windows names files in UTF-16, the engine in UTF-8.
#ifndef TRELVO_PLATFORM_UTF16_H_
#define TRELVO_PLATFORM_UTF16_H_

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvo {

// Text that is not valid in its encoding; position() is the offset of the first fault, in
// bytes for UTF-8 and in 16-bit units for UTF-16.
class InvalidTextError : public std::runtime_error {
 public:
  InvalidTextError(const std::string& what, std::size_t position)
      : std::runtime_error(what), position_(position) {}
  std::size_t position() const { return position_; }

 private:
  std::size_t position_;
};

// Throws InvalidTextError on bytes that are not UTF-8 (a stray or missing continuation byte,
// an overlong form, an encoded surrogate, a code point past U+10FFFF), saying where.
std::u16string utf16_from_utf8(std::string_view utf8);

// Throws InvalidTextError on a surrogate without its partner.
std::string utf8_from_utf16(std::u16string_view utf16);

// Appends the UTF-8 bytes of `code`, a code point of at most U+10FFFF (the caller checks).
void append_utf8(std::string& out, char32_t code);

#ifdef _WIN32
// The same for the wide text of the Windows API, whose wchar_t is a UTF-16 unit.
inline std::wstring wide_from_utf8(std::string_view utf8) {
  const std::u16string text = utf16_from_utf8(utf8);
  return std::wstring(text.begin(), text.end());
}
inline std::string utf8_from_wide(std::wstring_view wide) {
  return utf8_from_utf16(std::u16string(wide.begin(), wide.end()));
}
#endif

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_UTF16_H_
