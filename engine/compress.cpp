#include "engine/compress.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "engine/file_io.h"
#include "engine/office_media.h"
#include "engine/pdf_images.h"
#include "engine/picture.h"
#include "engine/vips_call.h"
#include "engine/word_doc.h"

namespace trelvo {
namespace {

constexpr char PATH_SEPARATOR = static_cast<char>(std::filesystem::path::preferred_separator);
// Outside Windows a backslash is an ordinary character of a file name: splitting "a\b.jpg" there
// would write its copy into the folder "a", over a file of the user's.
constexpr std::string_view FOLDER_SEPARATORS = PATH_SEPARATOR == '\\' ? "/\\" : "/";

struct SplitPath {
  std::string_view folder;  // empty when the path has no separator
  std::string_view name;    // the base name without its extension
  std::string_view ext;     // with its dot; empty when there is none
  bool has_folder;
};

SplitPath split_path(std::string_view path) {
  SplitPath out{};
  const std::size_t slash = path.find_last_of(FOLDER_SEPARATORS);
  out.has_folder = slash != std::string_view::npos;
  const std::string_view base = out.has_folder ? path.substr(slash + 1) : path;
  out.folder = out.has_folder ? path.substr(0, slash) : std::string_view();
  const std::size_t dot = base.rfind('.');
  const bool only_dots_before =
      dot != std::string_view::npos &&
      base.substr(0, dot).find_first_not_of('.') == std::string_view::npos;
  if (dot == std::string_view::npos || only_dots_before) {
    out.name = base;
  } else {
    out.name = base.substr(0, dot);
    out.ext = base.substr(dot);
  }
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

bool is_direct_image(std::string_view ext) {
  return std::find(DIRECT_IMAGE_EXTS.begin(), DIRECT_IMAGE_EXTS.end(), ext) !=
         DIRECT_IMAGE_EXTS.end();
}

const char* media_prefix_for(std::string_view ext) {
  if (ext == ".docx") return "word/media/";
  if (ext == ".pptx") return "ppt/media/";
  if (ext == ".xlsx") return "xl/media/";
  return nullptr;
}

std::string encode_for(std::string_view ext, const Picture& fitted, std::uint64_t orig_size,
                       int quality, int max_size, int threads) {
  if (ext == ".jpg" || ext == ".jpeg") return encode_jpeg(fitted, quality);
  if (ext == ".png") return encode_png(fitted, orig_size, max_size, threads);
  if (ext == ".webp") return encode_webp(fitted, quality);
  if (ext == ".heic" || ext == ".heif") return encode_heif(fitted, quality, threads);
  if (ext == ".tif" || ext == ".tiff") return encode_tiff_jpeg(fitted, quality);
  return encode_bmp(fitted);
}

void compress_direct_image(const std::string& input_file, const std::string& output_file,
                           std::string_view ext, std::uint64_t orig_size, int quality, int max_size,
                           int threads) {
  const Picture picture = Picture::open_file(input_file);
  const Picture fitted = _resize_if_needed(picture, max_size);
  write_file(output_file, encode_for(ext, fitted, orig_size, quality, max_size, threads));
}

// "Format '' is not supported" would leave the user guessing, so a name without an extension
// (".jpg", "photo.") is told what is missing.
std::string unsupported_format_message(std::string_view input_file, const std::string& ext) {
  if (!ext.empty() && ext != ".") return "Format '" + ext + "' is not supported";
  const SplitPath parts = split_path(input_file);
  const std::string base = std::string(parts.name) + std::string(parts.ext);
  if (ext.empty() && base.size() > 1 && base.front() == '.' && base.back() != '.') {
    return "'" + base +
           "' has no name before its extension, so its format is unknown: rename it, for "
           "example to file" +
           base.substr(base.rfind('.'));
  }
  return "'" + base + "' has no file extension, so its format is unknown";
}

// A failure is shown as one line of the log, but libraries report a chain of causes one per line
// (libvips' loaders do); the lines are kept, joined.
std::string one_line_message(const char* what) {
  std::string text;
  for (const char* c = what; *c != '\0'; ++c) {
    if (*c != '\n' && *c != '\r') {
      text += *c;
    } else if (!text.empty() && !text.ends_with("; ")) {
      text += "; ";
    }
  }
  if (text.ends_with("; ")) text.resize(text.size() - 2);
  if (text.empty()) {
    return "The file could not be compressed, and the library that failed gave no reason";
  }
  return text;
}

enum class Route { kNone, kImage, kPdf, kOffice, kDoc };

Route route_for(std::string_view ext) {
  if (is_direct_image(ext)) return Route::kImage;
  if (ext == ".pdf") return Route::kPdf;
  if (media_prefix_for(ext) != nullptr) return Route::kOffice;
  if (ext == ".doc") return Route::kDoc;
  return Route::kNone;
}

// The dispatcher's own line before the route's; none for .doc, whose route says it all.
const char* route_line(Route route) {
  switch (route) {
    case Route::kImage:
      return "   Optimizing image directly...";
    case Route::kPdf:
      return "   Analyzing PDF structure...";
    case Route::kOffice:
      return "   Reading document structure...";
    case Route::kDoc:
    case Route::kNone:
      break;
  }
  return nullptr;
}

void run_route(Route route, std::string_view ext, const std::string& input_file,
               const std::string& output_file, std::uint64_t orig_size, int quality, int max_size,
               const LogCallback& log, int threads) {
  switch (route) {
    case Route::kImage:
      compress_direct_image(input_file, output_file, ext, orig_size, quality, max_size, threads);
      return;
    case Route::kPdf:
      _compress_pdf_images(input_file, output_file, quality, max_size, log, threads);
      return;
    case Route::kOffice:
      _compress_office_media(input_file, output_file, media_prefix_for(ext), quality, max_size, log,
                             threads);
      return;
    case Route::kDoc:
      _compress_doc_via_word(input_file, output_file, quality, max_size, log, threads);
      return;
    case Route::kNone:
      break;
  }
  throw std::logic_error("no route for '" + std::string(ext) + "'");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Every route writes to a new temporary file beside the output, and only a complete copy
// replaces an earlier one: a failed run keeps the earlier copy and leaves no temporary file.
// The copy is as private as its input: readable by its owner alone until then, and given the
// input's access just before it takes its name.
void write_copy(const std::string& input_file, const std::string& output_file,
                const std::function<void(const std::string& path)>& route) {
  PendingFile pending(output_file, input_file);
  std::string message;
  std::exception_ptr failure;
  try {
    route(pending.temp_path());
    pending.commit();
    return;
  } catch (const std::exception& e) {
    // The user never sees the temporary file, only the copy it was to become.
    message = one_line_message(e.what());
    replace_all(message, pending.temp_path(), output_file);
  } catch (...) {
    failure = std::current_exception();
  }
  // A temporary file that cannot be removed is the failure the caller hears of, in place of the
  // route's own: it is what is left for the user to clear away.
  pending.discard();
  if (failure) std::rethrow_exception(failure);
  throw std::runtime_error(message);
}

}  // namespace

std::string lower_extension(std::string_view path) { return to_lower_ascii(split_path(path).ext); }

std::string output_path_for(std::string_view input_file) {
  const SplitPath parts = split_path(input_file);
  std::string base =
      std::string(parts.name) + std::string(OUTPUT_SUFFIX) + to_lower_ascii(parts.ext);
  if (!parts.has_folder) return base;
  return std::string(parts.folder) + PATH_SEPARATOR + base;
}

std::string format_size(std::uint64_t bytes) {
  // to_chars, unlike printf, ignores the locale: a window toolkit may have switched it to one
  // whose decimal mark is a comma.
  const bool mega = bytes >= 1048576;
  const double value = static_cast<double>(bytes) / (mega ? 1048576.0 : 1024.0);
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, mega ? 2 : 1);
  return std::string(text, written.ptr) + (mega ? " MB" : " KB");
}

double percent_reduced(std::uint64_t orig_size, std::uint64_t new_size) {
  if (orig_size == 0) return 0.0;
  return (static_cast<double>(orig_size) - static_cast<double>(new_size)) /
         static_cast<double>(orig_size) * 100.0;
}

CompressionResult compress_single_file(const std::string& input_file, int quality, int max_size,
                                       const LogCallback& log, int threads) {
  const auto say = [&log](const char* line) {
    if (log) log(line);
  };
  CompressionResult result;
  const VipsFileScope vips_scope;
  try {
    const std::string output_file = output_path_for(input_file);
    result.orig_size = file_size_of(input_file);
    const std::string ext = lower_extension(input_file);
    const Route route = route_for(ext);
    if (route == Route::kNone)
      throw std::runtime_error(unsupported_format_message(input_file, ext));
    if (const char* line = route_line(route)) say(line);
    write_copy(input_file, output_file, [&](const std::string& path) {
      run_route(route, ext, input_file, path, result.orig_size, quality, max_size, log, threads);
    });
    result.new_size = file_size_of(output_file);
    result.output = output_file;
    result.success = true;
  } catch (const std::exception& e) {
    result.success = false;
    result.new_size = 0;
    result.output.reset();
    result.error = one_line_message(e.what());
  } catch (...) {
    result.success = false;
    result.new_size = 0;
    result.output.reset();
    result.error = "unknown error";
  }
  return result;
}

}  // namespace trelvo
