#include "tests/cli/oracle.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace trelvo::testing {
namespace {

// Runs the judge; returns its standard output, or nothing when it failed.
bool judge(const std::string& arguments, std::string& output) {
  int status = 0;
  output =
      command_output(std::string("/usr/bin/python3 ") + TRELVO_CLI_JUDGE + " " + arguments, status);
  return status == 0;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace

std::string qpdf_problems(const std::string& path) {
  int status = 0;
  const std::string output = command_output("qpdf --check " + shell_quoted(path), status);
  return status == 0 ? "" : output;
}

int qpdf_page_count(const std::string& path) {
  int status = 0;
  const std::string output = command_output("qpdf --show-npages " + shell_quoted(path), status);
  return status == 0 ? std::stoi(output) : -1;
}

std::vector<JsonObject> read_json_lines(const std::string& json_lines) {
  TempDir dir;
  const std::string path = dir.file("out.jsonl");
  write_bytes(path, json_lines);
  std::string output;
  if (!judge("json " + shell_quoted(path), output)) {
    ADD_FAILURE() << "the JSON judge refused the output: " << output << "\n" << json_lines;
    return {};
  }
  std::vector<JsonObject> objects;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::size_t number = 0;
    std::string key, kind, hex;
    fields >> number;
    fields.ignore(1);
    std::getline(fields, key, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, hex);
    if (objects.size() <= number) objects.resize(number + 1);
    objects[number][key] = JsonValue{kind.empty() ? '?' : kind[0], unhex(hex)};
  }
  return objects;
}

JsonValue json_text(const std::string& text) { return {'s', text}; }
JsonValue json_number(long long value) { return {'n', std::to_string(value)}; }
JsonValue json_bool(bool value) { return {'b', value ? "true" : "false"}; }
JsonValue json_null() { return {'z', ""}; }

PictureVerdict judge_picture(const std::string& original, const std::string& copy) {
  std::string output;
  PictureVerdict verdict;
  if (!judge("picture " + shell_quoted(original) + " " + shell_quoted(copy), output))
    return verdict;
  std::istringstream fields(output);
  fields >> verdict.width >> verdict.height >> verdict.mean_difference;
  verdict.decoded = !fields.fail();
  return verdict;
}

PdfVerdict judge_pdf(const std::string& original, const std::string& copy) {
  std::string output;
  PdfVerdict verdict;
  if (!judge("pdf " + shell_quoted(original) + " " + shell_quoted(copy), output)) return verdict;
  std::istringstream fields(output);
  fields >> verdict.pages >> verdict.worst_mean_difference;
  verdict.rendered = !fields.fail();
  return verdict;
}

std::vector<std::string> judge_package(const std::string& path) {
  std::string output;
  if (!judge("package " + shell_quoted(path), output)) return {};
  std::vector<std::string> entries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) entries.push_back(line);
  return entries;
}

}  // namespace trelvo::testing
