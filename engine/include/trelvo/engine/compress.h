// The compression engine's entry: one input file in, its "_compressed" copy beside it out.
//
// The engine knows nothing of any window. Paths are UTF-8 text throughout.
#ifndef TRELVO_ENGINE_COMPRESS_H_
#define TRELVO_ENGINE_COMPRESS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trelvo {

// Receives one line of text per call, without a trailing line break. Called synchronously on the
// thread that runs the engine.
using LogCallback = std::function<void(const std::string&)>;

// The outcome of one file. On success `output` holds the copy's path and `error` is empty; on
// failure `new_size` is 0, `output` is empty and `error` holds the failure's message unchanged.
struct CompressionResult {
  bool success = false;
  std::uint64_t orig_size = 0;
  std::uint64_t new_size = 0;
  std::optional<std::string> output;
  std::optional<std::string> error;
};

// Extensions are lower case with their leading dot.
inline constexpr std::array<std::string_view, 9> DIRECT_IMAGE_EXTS = {
    ".jpg", ".jpeg", ".png", ".webp", ".tif", ".tiff", ".bmp", ".heic", ".heif"};

inline constexpr std::array<std::string_view, 14> SUPPORTED_EXTS = {
    ".xlsx", ".docx", ".doc", ".pptx", ".pdf", ".jpg",  ".jpeg",
    ".png",  ".webp", ".tif", ".tiff", ".bmp", ".heic", ".heif"};

inline constexpr std::string_view OUTPUT_SUFFIX = "_compressed";

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> TYPE_LABELS = {{
    {".xlsx", "Excel"},
    {".docx", "Word"},
    {".doc", "Word"},
    {".pptx", "PowerPoint"},
    {".pdf", "PDF"},
    {".jpg", "Image"},
    {".jpeg", "Image"},
    {".png", "Image"},
    {".webp", "Image"},
    {".tif", "Image"},
    {".tiff", "Image"},
    {".bmp", "Image"},
    {".heic", "Image"},
    {".heif", "Image"},
}};

// Makes HEIF/HEIC decoding and encoding available to the image library. Run once at start-up,
// before the first compress_single_file; throws std::runtime_error saying what is missing.
void enable_heif_support();

// Writes the compressed copy of `input_file` and reports the outcome. Never throws.
// `quality` (20..90) goes unchanged to every lossy encoder; `max_size` is the longest side
// allowed in pixels, where a value not above 0 means no limit. `threads` is how many threads the
// file may use: a document spends them on re-encoding several of its pictures at once. The copy
// and the log lines are the same whatever the number.
CompressionResult compress_single_file(const std::string& input_file, int quality, int max_size,
                                       const LogCallback& log = {}, int threads = 1);

// "1.00 MB" from 1048576 bytes on, "0.5 KB" below that.
std::string format_size(std::uint64_t bytes);

// (orig - new) / orig * 100, or 0 when orig is 0; negative when the copy grew.
double percent_reduced(std::uint64_t orig_size, std::uint64_t new_size);

// The extension of the path's last component, lower-cased, dot included: empty when the
// component has no dot or only dots before its last one (".pdf", "..png").
std::string lower_extension(std::string_view path);

// The copy's path: the input's folder, its name without the extension, OUTPUT_SUFFIX, then the
// lower-cased extension. A slash separates folders, and on Windows a backslash too.
std::string output_path_for(std::string_view input_file);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_COMPRESS_H_
