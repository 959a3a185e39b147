#include "tests/support/judges.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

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
  verdict.decoded = !fields.fail();
  return verdict;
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
  return status == 0 ? "" : "qpdf exit " + std::to_string(status) + ": " + output;
}

int qpdf_page_count(const std::string& path) {
  int status = 0;
  const std::string output = command_output("qpdf --show-npages " + shell_quoted(path), status);
  return status == 0 ? std::stoi(output) : -1;
}

int run_qpdf(const std::string& arguments) {
  const int status = std::system(("qpdf " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace trelvo::testing
