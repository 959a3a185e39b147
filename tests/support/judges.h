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
