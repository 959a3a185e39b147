// Reading UTF-8 text that may not be well formed: file names on Linux are any bytes.
#ifndef TRELVO_CLI_UTF8_H_
#define TRELVO_CLI_UTF8_H_

#include <cstddef>
#include <string_view>

namespace trelvo::cli {

// Length of the well-formed UTF-8 sequence at the start of `text` (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when its first byte does not begin one.
std::size_t utf8_sequence_length(std::string_view text);

// Whether the whole of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// The code point of a well-formed sequence of `length` bytes at the start of `text`.
char32_t utf8_code_point(std::string_view text, std::size_t length);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_UTF8_H_
