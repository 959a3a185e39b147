/*
 * Asks other programs about pictures, PDFs and packages and turns their text into values a test
 * can compare. The picture, PDF and package checks go through run_judge, which starts the Python
 * script by way of command_output; the qpdf checks start qpdf themselves. Fields are read by
 * position, so their order here has to match what the script prints. Results start out as failed
 * and are marked good once every field has been read.
 */
#include "tests/support/judges.h"

#include <sys/wait.h>

#include <cstdlib>
#include <limits>
#include <sstream>

#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace trelvo::testing {

bool run_judge(const std::string& arguments, std::string& output) {
  int status = 0;
  output = command_output(
      std::string("/usr/bin/python3 ") + shell_quoted(TRELVO_JUDGE) + " " + arguments, status);
  return status == 0;
}

PictureVerdict judge_picture(const std::string& original, const std::string& copy) {
  std::string output;
  PictureVerdict verdict;
  if (!run_judge("picture " + shell_quoted(original) + " " + shell_quoted(copy), output))
    return verdict;
  std::istringstream fields(output);
  fields >> verdict.width >> verdict.height >> verdict.mean_difference >> verdict.format >>
      verdict.bands;
  // A line with fewer than five fields, or with text where a number belongs, sets the stream's
  // fail state, so a half-filled verdict does not count as decoded.
  verdict.decoded = !fields.fail();
  return verdict;
}

std::vector<PictureFacts> picture_facts(const std::vector<std::string>& paths) {
  std::string arguments = "picture-info";
  for (const std::string& path : paths) arguments += " " + shell_quoted(path);
  std::string output;
  // Sized before the judge runs: the result has one entry per path, in the same order, even when
  // the run fails.
  std::vector<PictureFacts> all(paths.size());
  if (!run_judge(arguments, output)) return all;
  std::istringstream lines(output);
  for (PictureFacts& info : all) {
    std::string line;
    if (!std::getline(lines, line)) break;
    std::istringstream fields(line);
    std::string tags;
    fields >> info.format >> info.mode >> info.width >> info.height >> info.bands >> info.frames >>
        info.orientation >> info.icc >> info.alpha_min >> tags;
    info.read = !fields.fail() && info.format != "unreadable:";
    if (!info.read) continue;
    // "-" holds the place of an absent profile, since extraction skips blanks and an empty field
    // would shift those after it.
    if (info.icc == "-") info.icc.clear();
    std::istringstream each(tags == "-" ? "" : tags);
    for (std::string tag; std::getline(each, tag, ',');) {
      // The tags are hexadecimal: "0112" becomes 274.
      info.exif_tags.push_back(std::stoi(tag, nullptr, 16));
    }
  }
  return all;
}

PictureFacts picture_facts(const std::string& path) {
  return picture_facts(std::vector<std::string>{path}).front();
}

PictureFacts encoded_picture_facts(const std::string& bytes) {
  const TempDir dir;
  const std::string path = dir.file("picture");
  write_bytes(path, bytes);
  return picture_facts(path);
}

double visible_samples_apart(const std::string& a, const std::string& b) {
  std::string output;
  if (!run_judge("pixels " + shell_quoted(a) + " " + shell_quoted(b), output)) return -1;
  // Stream extraction does not read "inf" as a number, so it is recognised by its text first.
  if (output.starts_with("inf")) return std::numeric_limits<double>::infinity();
  std::istringstream fields(output);
  double apart = -1;
  fields >> apart;
  return fields.fail() ? -1 : apart;
}

PdfVerdict judge_pdf(const std::string& original, const std::string& copy) {
  std::string output;
  PdfVerdict verdict;
  if (!run_judge("pdf " + shell_quoted(original) + " " + shell_quoted(copy), output))
    return verdict;
  std::istringstream fields(output);
  fields >> verdict.pages >> verdict.worst_mean_difference;
  verdict.rendered = !fields.fail();
  return verdict;
}

std::vector<std::string> judge_package(const std::string& path) {
  std::string output;
  if (!run_judge("package " + shell_quoted(path), output)) return {};
  std::vector<std::string> entries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) entries.push_back(line);
  return entries;
}

std::string qpdf_problems(const std::string& path) {
  int status = 0;
  const std::string output = command_output("qpdf --check " + shell_quoted(path), status);
  // qpdf exits with 3 for warnings alone, so a file it merely warns about is reported too.
  return status == 0 ? "" : "qpdf exit " + std::to_string(status) + ": " + output;
}

int qpdf_page_count(const std::string& path) {
  int status = 0;
  const std::string output = command_output("qpdf --show-npages " + shell_quoted(path), status);
  // stoi stops at the newline after the count.
  return status == 0 ? std::stoi(output) : -1;
}

int run_qpdf(const std::string& arguments) {
  const int status = std::system(("qpdf " + arguments + " >/dev/null 2>&1").c_str());
  // std::system returns a wait status, which holds the exit code in encoded form.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace trelvo::testing
