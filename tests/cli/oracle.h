// The judge's verdicts (tests/cli/judge.py: Python's json module and Pillow), read back.
#ifndef TRELVO_TESTS_CLI_ORACLE_H_
#define TRELVO_TESTS_CLI_ORACLE_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace trelvo::testing {

// One JSON value as the judge read it: its kind (s, n, b, z, l) and its text.
struct JsonValue {
  char kind = 'z';
  std::string text;
  bool operator==(const JsonValue&) const = default;
};
inline void PrintTo(const JsonValue& value, std::ostream* os) {
  *os << value.kind << ":" << value.text;
}
using JsonObject = std::map<std::string, JsonValue>;

// Every line of `json_lines` as an object; fails the test (ADD_FAILURE) and returns what it has
// when the judge refuses the text.
std::vector<JsonObject> read_json_lines(const std::string& json_lines);

JsonValue json_text(const std::string& text);
JsonValue json_number(long long value);
JsonValue json_bool(bool value);
JsonValue json_null();

struct PictureVerdict {
  bool decoded = false;
  int width = 0;
  int height = 0;
  double mean_difference = 0;  // 0..255 per channel
};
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

// qpdf's opinion of a PDF: "" when `qpdf --check` finds it sound, its complaint otherwise.
std::string qpdf_problems(const std::string& path);
int qpdf_page_count(const std::string& path);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_CLI_ORACLE_H_
