/*
 * Translates between the targets written in relationships parts and the names of package entries.
 * To read a target, its raw attribute value goes through xml_unescaped, then resolved_target, with
 * the folder of the part that source_of gives. To write one, relative_target makes the way back
 * and percent-encodes the result, though it does not escape it for XML. The functions share no
 * state. A bad XML reference throws, while a name or target that does not fit gives nullopt.
 */
#include "office/package_relationships.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "office/xml_tags.h"
#include "platform/utf16.h"

namespace trelvo {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands: "a%20b" becomes "a b", but
    // "100%" stays "100%".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The slash counts as unreserved here so that a whole path can be encoded without losing its
// separators.
bool unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

std::string percent_encoded(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (unreserved(c)) {
      out.push_back(c);
    } else {
      // A plain char may be negative, which would index outside HEX; as unsigned, the byte 0xC3
      // gives "%C3".
      const auto byte = static_cast<unsigned char>(c);
      out += {'%', HEX[byte >> 4], HEX[byte & 15]};
    }
  }
  return out;
}

void append_utf8_checked(std::string& out, std::uint32_t code) {
  if (code >= 0x110000) throw XmlError("a character reference beyond Unicode");
  append_utf8(out, code);
}

// The last segment, after the final slash, is left out: "ppt/media/image1.png" gives "ppt" and
// "media". The views point into `path`, which must outlive them.
std::vector<std::string_view> folders_of(std::string_view path) {
  std::vector<std::string_view> folders;
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    folders.push_back(path.substr(start, slash - start));
  }
  return folders;
}

}  // namespace

std::optional<std::string> source_of(std::string_view rels_name) {
  constexpr std::string_view FOLDER = "_rels/";
  constexpr std::string_view SUFFIX = ".rels";
  if (!rels_name.ends_with(SUFFIX)) return std::nullopt;
  const std::size_t slash = rels_name.rfind('/');
  // The second test keeps the subtraction below from wrapping around when the folder part is
  // shorter than "_rels/".
  if (slash == std::string_view::npos || slash + 1 < FOLDER.size()) return std::nullopt;
  const std::size_t folder_start = slash + 1 - FOLDER.size();
  if (rels_name.substr(folder_start, FOLDER.size()) != FOLDER) return std::nullopt;
  // The folder must be a whole segment, so "ppt/my_rels/a.rels" is refused.
  if (folder_start > 0 && rels_name[folder_start - 1] != '/') return std::nullopt;
  const std::string_view file =
      rels_name.substr(slash + 1, rels_name.size() - slash - 1 - SUFFIX.size());
  return std::string(rels_name.substr(0, folder_start)) + std::string(file);
}

std::optional<std::string> resolved_target(std::string_view folder, std::string_view target) {
  // Decoded before the path is split, so an encoded "%2E%2E" climbs a folder just as ".." does.
  std::string path = percent_decoded(target);
  if (path.starts_with('/')) {
    path.erase(0, 1);
  } else {
    // With the folder "ppt/slides/", "../media/image1.png" becomes
    // "ppt/slides/../media/image1.png", which the loop reduces to "ppt/media/image1.png".
    path.insert(0, folder);
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string segment = path.substr(start, slash - start);
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    // After the last segment this passes the end of the path and stops the loop; the empty segment
    // that a trailing slash leaves is dropped.
    start = slash + 1;
  }
  std::string joined;
  for (const std::string& segment : segments) joined += (joined.empty() ? "" : "/") + segment;
  return joined;
}

std::string relative_target(std::string_view folder, std::string_view entry) {
  const std::vector<std::string_view> from = folders_of(folder);
  const std::vector<std::string_view> to = folders_of(entry);
  // From "ppt/slides/" to "ppt/media/image1.png" one folder is shared: the other one gives a
  // single "../", the 4 characters of "ppt/" are skipped, and the target is "../media/image1.png".
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string target;
  for (std::size_t i = common; i < from.size(); ++i) target += "../";
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < common; ++i) skipped += to[i].size() + 1;
  return target + percent_encoded(entry.substr(skipped));
}

std::string xml_unescaped(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out.push_back(raw[i]);
      continue;
    }
    const std::size_t end = raw.find(';', i);
    if (end == std::string_view::npos) throw XmlError("an entity reference without its ';'");
    const std::string_view name = raw.substr(i + 1, end - i - 1);
    if (name == "amp") {
      out.push_back('&');
    } else if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name.size() > 1 && name[0] == '#') {
      // XML allows only a lower-case 'x' here; after "#X" the 'X' stays among the digits and is
      // refused as not a number.
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [at, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // from_chars stops at the first character that is no digit, so the end must be checked too:
      // "12z" would otherwise pass as 12. A number too large for 32 bits comes back as an error.
      if (digits.empty() || error != std::errc() || at != digits.data() + digits.size()) {
        throw XmlError("a character reference that is not a number");
      }
      append_utf8_checked(out, code);
    } else {
      throw XmlError("an entity reference that XML does not define");
    }
    // Continues after the ';' without reading the expansion again, so "&amp;lt;" gives "&lt;" and
    // not "<".
    i = end;
  }
  return out;
}

}  // namespace trelvo
