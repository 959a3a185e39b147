// What the file list knows about a path: its file name, its type label, and the filters of the
// Add Files dialog.
#ifndef TRELVO_WORKSPACE_FILE_KINDS_H_
#define TRELVO_WORKSPACE_FILE_KINDS_H_

#include <array>
#include <string>
#include <string_view>

namespace trelvo {

// One row of the open dialog's filters: a label and patterns separated by semicolons.
struct FileFilter {
  std::string_view label;
  std::string_view patterns;
};

inline constexpr std::array<FileFilter, 7> OPEN_FILETYPES = {{
    {"Supported documents & images",
     "*.xlsx;*.docx;*.doc;*.pptx;*.pdf;"
     "*.jpg;*.jpeg;*.png;*.webp;*.tif;*.tiff;*.bmp;*.heic;*.heif;*.hif"},
    {"Excel Files (*.xlsx)", "*.xlsx"},
    {"Word Files (*.docx, *.doc)", "*.docx;*.doc"},
    {"PowerPoint Files (*.pptx)", "*.pptx"},
    {"PDF Files (*.pdf)", "*.pdf"},
    {"Images (*.jpg, *.jpeg, *.png, *.webp, *.tif, *.tiff, *.bmp, *.heic, *.heif, *.hif)",
     "*.jpg;*.jpeg;*.png;*.webp;*.tif;*.tiff;*.bmp;*.heic;*.heif;*.hif"},
    {"All files (*.*)", "*.*"},
}};

// The text after the path's last slash or backslash.
std::string_view file_name_of(std::string_view path);

// The TYPE_LABELS entry for the path's extension, or else the lower-cased extension itself
// ("" for a path without one).
std::string type_label_of(std::string_view path);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FILE_KINDS_H_
