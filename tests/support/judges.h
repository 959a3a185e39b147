// Verdicts on copies from readers that share no code with Trelvo: Pillow and mutool (through
// judge.py beside this file) and qpdf.
#ifndef TRELVO_TESTS_SUPPORT_JUDGES_H_
#define TRELVO_TESTS_SUPPORT_JUDGES_H_

#include <string>
#include <vector>

namespace trelvo::testing {

// Runs judge.py with `arguments` (shell words); its standard output, and whether it succeeded.
bool run_judge(const std::string& arguments, std::string& output);

struct PictureVerdict {
  bool decoded = false;
  int width = 0;
  int height = 0;
  double mean_difference = 0;  // 0..255 per channel
  std::string format;          // as Pillow names it ("JPEG", "PNG", ...), "HEIF" for HEIF
  int bands = 0;               // channels, a palette's expanded
};
// Both pictures decoded by Pillow (HEIF by libheif's own tool), the original resized to the
// copy's size.
PictureVerdict judge_picture(const std::string& original, const std::string& copy);

struct PictureFacts {
  bool read = false;
  std::string format;  // as in PictureVerdict
  std::string mode;    // Pillow's ("RGB", "P", "I", ...), HEIF's as libheif decodes it
  int width = 0;
  int height = 0;
  int bands = 0;  // channels, a palette's expanded
  int frames = 0;
  int orientation = 0;         // EXIF's, 0 without one
  std::string icc;             // SHA-256 of the embedded profile, "" without one
  int alpha_min = -1;          // the lowest alpha, -1 without alpha
  std::vector<int> exif_tags;  // of the first directory
};
// What Pillow (HEIF by libheif's own tool) reads of each picture, in one run of the judge.
std::vector<PictureFacts> picture_facts(const std::vector<std::string>& paths);
PictureFacts picture_facts(const std::string& path);
// The same for a picture held in memory, such as a package's entry.
PictureFacts encoded_picture_facts(const std::string& bytes);

// The largest difference of a sample that shows in two pictures decoded by Pillow: colour under
// a fully transparent pixel does not count, and 16-bit colour compares as 8 bits (grey with alpha
// as RGBA, since that is how Pillow reads it at 16 bits). Infinite when they differ in size or
// layout, negative when one does not decode.
double visible_samples_apart(const std::string& a, const std::string& b);

struct PdfVerdict {
  bool rendered = false;
  int pages = 0;
  double worst_mean_difference = 0;  // of the pages, 0..255 per channel
};
// Both documents rendered by mutool, page by page.
PdfVerdict judge_pdf(const std::string& original, const std::string& copy);

// "name w h" for each media picture of the package; empty when it does not open.
std::vector<std::string> judge_package(const std::string& path);

// qpdf's opinion of a PDF: "" when `qpdf --check` finds it sound, its exit status and complaint
// otherwise.
std::string qpdf_problems(const std::string& path);
// -1 when qpdf cannot count the pages.
int qpdf_page_count(const std::string& path);
// Runs qpdf with `arguments` (shell words); returns its exit status.
int run_qpdf(const std::string& arguments);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_SUPPORT_JUDGES_H_
