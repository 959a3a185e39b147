// Fixed-width integers read from and written to byte strings, and the signatures that open the
// formats the engine reads. Readers take the offset of the first byte; the caller checks that the
// bytes are there.
#ifndef TRELVO_ENGINE_BYTES_H_
#define TRELVO_ENGINE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvo {

inline constexpr std::string_view JPEG_SIGNATURE("\xFF\xD8\xFF", 3);
inline constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1A\n", 8);
inline constexpr std::string_view ZIP_SIGNATURE("PK\x03\x04", 4);
inline constexpr std::string_view OLE_SIGNATURE("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
inline constexpr std::string_view PDF_SIGNATURE("%PDF-", 5);

inline std::string_view byte_view(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

inline std::uint32_t byte_at(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]);
}

inline std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(b, at) | (byte_at(b, at + 1) << 8));
}

inline std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | (std::uint32_t{le16(b, at + 2)} << 16);
}

inline std::uint16_t be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((byte_at(b, at) << 8) | byte_at(b, at + 1));
}

inline std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{be16(b, at)} << 16) | be16(b, at + 2);
}

inline void put_le16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put_le32(std::string& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

inline void put_be16(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

inline void put_be32(std::string& out, std::uint32_t v) {
  put_be16(out, v >> 16);
  put_be16(out, v & 0xFFFF);
}

// The bytes of one value of a TIFF field type; 0 for a type that TIFF does not define.
inline std::uint32_t tiff_type_bytes(std::uint32_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

// The integers of a TIFF structure, whose first two bytes name its byte order: "MM" big-endian,
// "II" little-endian.
struct TiffByteOrder {
  bool big;
  std::uint32_t u16(std::string_view b, std::size_t at) const {
    return big ? be16(b, at) : le16(b, at);
  }
  std::uint32_t u32(std::string_view b, std::size_t at) const {
    return big ? be32(b, at) : le32(b, at);
  }
  void put16(std::string& out, std::uint32_t v) const { big ? put_be16(out, v) : put_le16(out, v); }
  void put32(std::string& out, std::uint32_t v) const { big ? put_be32(out, v) : put_le32(out, v); }
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_BYTES_H_
