/*
 * Reads a list of paths whole into memory, from a file or standard input, and cuts it at line
 * feeds or NUL bytes. Whether CRs belong to the paths is settled once for the whole text before
 * the first cut, so one bare line feed anywhere leaves them all in place.
 */
#include "cli/path_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "platform/file_io.h"

namespace trelvo::cli {
namespace {

bool every_line_ends_with_crlf(std::string_view text) {
  std::size_t at = text.find('\n');
  if (at == std::string_view::npos) return false;
  for (; at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
  }
  return true;
}

std::string whole_text(std::istream& in, const std::string& list_file) {
  std::string text;
  char block[1 << 16];
  do {
    in.read(block, sizeof block);
    // The last read comes up short and sets the fail bit, yet gcount() still counts its bytes, so
    // they are appended before the stream is tested.
    text.append(block, static_cast<std::size_t>(in.gcount()));
  } while (in);
  if (in.bad()) throw std::runtime_error("cannot read the list of files '" + list_file + "'");
  return text;
}

}  // namespace

std::vector<std::string> split_path_list(std::string_view text, bool nul_separated) {
  const char end = nul_separated ? '\0' : '\n';
  const bool crlf = !nul_separated && every_line_ends_with_crlf(text);
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    std::string_view path = text.substr(0, at);
    // A last path without a line feed was not checked for a CR, so nothing is cut from it:
    // "a\r\nb" gives "a" and "b".
    if (crlf && at != std::string_view::npos) path.remove_suffix(1);
    if (!path.empty()) paths.emplace_back(path);
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
  }
  return paths;
}

std::vector<std::string> read_path_list(const std::string& list_file, bool nul_separated) {
  if (list_file == "-") return split_path_list(whole_text(std::cin, list_file), nul_separated);
  std::ifstream file(fs_path(list_file), std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read the list of files '" + list_file +
                             "': " + std::strerror(errno));
  }
  return split_path_list(whole_text(file, list_file), nul_separated);
}

}  // namespace trelvo::cli
