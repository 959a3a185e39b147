// The kinds of file the engine compresses: one row per extension. Every other list of kinds (the
// open dialog's filters, the folder walk, the help text and manual page, the desktop entry, the
// wording of a crash) is made from this table or checked against it by a test.
#ifndef TRELVO_ENGINE_KINDS_H_
#define TRELVO_ENGINE_KINDS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace trelvo {

// The road a file takes through the engine.
enum class Route { kPicture, kPdf, kOffice, kWord };

// The encoder of a picture's copy: each picture keeps its own format.
enum class PictureFormat { kNone, kJpeg, kPng, kWebp, kHeif, kTiff, kBmp };

struct FileKind {
  std::string_view extension;  // lower case, with its dot
  std::string_view label;      // the file list's type column
  Route route;
  PictureFormat format;           // kNone for documents
  std::string_view media_prefix;  // an Office package's media folder; empty for other kinds
  std::string_view mime_type;     // its MIME type, as the desktop entry declares it
  std::string_view reader;        // "the {reader} crashed while reading this file"
};

// In the order the file list, the help text and the dialog's first filter name them.
inline constexpr std::array<FileKind, 15> FILE_KINDS = {{
    // clang-format off
    {".xlsx", "Excel",      Route::kOffice,  PictureFormat::kNone, "xl/media/",   "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",        "document reader"},
    {".docx", "Word",       Route::kOffice,  PictureFormat::kNone, "word/media/", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",   "document reader"},
    {".doc",  "Word",       Route::kWord,    PictureFormat::kNone, "",            "application/msword",                                                       "document reader"},
    {".pptx", "PowerPoint", Route::kOffice,  PictureFormat::kNone, "ppt/media/",  "application/vnd.openxmlformats-officedocument.presentationml.presentation", "document reader"},
    {".pdf",  "PDF",        Route::kPdf,     PictureFormat::kNone, "",            "application/pdf",                                                          "PDF library"},
    {".jpg",  "Image",      Route::kPicture, PictureFormat::kJpeg, "",            "image/jpeg",                                                               "image library"},
    {".jpeg", "Image",      Route::kPicture, PictureFormat::kJpeg, "",            "image/jpeg",                                                               "image library"},
    {".png",  "Image",      Route::kPicture, PictureFormat::kPng,  "",            "image/png",                                                                "image library"},
    {".webp", "Image",      Route::kPicture, PictureFormat::kWebp, "",            "image/webp",                                                               "image library"},
    {".tif",  "Image",      Route::kPicture, PictureFormat::kTiff, "",            "image/tiff",                                                               "image library"},
    {".tiff", "Image",      Route::kPicture, PictureFormat::kTiff, "",            "image/tiff",                                                               "image library"},
    {".bmp",  "Image",      Route::kPicture, PictureFormat::kBmp,  "",            "image/bmp",                                                                "image library"},
    {".heic", "Image",      Route::kPicture, PictureFormat::kHeif, "",            "image/heic",                                                               "image library"},
    {".heif", "Image",      Route::kPicture, PictureFormat::kHeif, "",            "image/heif",                                                               "image library"},
    {".hif",  "Image",      Route::kPicture, PictureFormat::kHeif, "",            "image/heif",                                                               "image library"},
    // clang-format on
}};

// The row of a lower-cased extension with its dot, or nullptr for a kind the engine does not take.
constexpr const FileKind* kind_for_extension(std::string_view ext) {
  for (const FileKind& kind : FILE_KINDS) {
    if (kind.extension == ext) return &kind;
  }
  return nullptr;
}

// Whether a file that opens with `head` (its first 1,024 bytes, or all of a shorter file) can be
// a copy of this kind: a document opens as its format does, a picture as any picture format
// does (a copy that keeps its input's own bytes is of the format they are).
bool opens_as_copy_of(const FileKind& kind, std::string_view head);

// A document holds pictures among other parts; a picture is one.
constexpr bool is_document(const FileKind& kind) { return kind.route != Route::kPicture; }

namespace kinds_detail {

template <std::size_t N, class Keep>
constexpr std::array<std::string_view, N> extensions_where(Keep keep) {
  std::array<std::string_view, N> out{};
  std::size_t n = 0;
  for (const FileKind& kind : FILE_KINDS) {
    if (keep(kind)) out[n++] = kind.extension;
  }
  return out;
}

template <class Keep>
constexpr std::size_t count_where(Keep keep) {
  std::size_t n = 0;
  for (const FileKind& kind : FILE_KINDS) n += keep(kind) ? 1 : 0;
  return n;
}

constexpr bool any_kind(const FileKind&) { return true; }
constexpr bool picture_kind(const FileKind& kind) { return kind.route == Route::kPicture; }

constexpr std::array<std::pair<std::string_view, std::string_view>, FILE_KINDS.size()>
type_labels() {
  std::array<std::pair<std::string_view, std::string_view>, FILE_KINDS.size()> out{};
  for (std::size_t i = 0; i < FILE_KINDS.size(); ++i) {
    out[i] = {FILE_KINDS[i].extension, FILE_KINDS[i].label};
  }
  return out;
}

}  // namespace kinds_detail

// The table's columns under the names the rest of the program knows them by.
inline constexpr auto SUPPORTED_EXTS =
    kinds_detail::extensions_where<kinds_detail::count_where(kinds_detail::any_kind)>(
        kinds_detail::any_kind);
inline constexpr auto DIRECT_IMAGE_EXTS =
    kinds_detail::extensions_where<kinds_detail::count_where(kinds_detail::picture_kind)>(
        kinds_detail::picture_kind);
inline constexpr auto TYPE_LABELS = kinds_detail::type_labels();

}  // namespace trelvo

#endif  // TRELVO_ENGINE_KINDS_H_
