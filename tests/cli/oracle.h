// trelvo-cli's JSON Lines as a strict reader (Python's json module, through the judge) read them.
#ifndef TRELVO_TESTS_CLI_ORACLE_H_
#define TRELVO_TESTS_CLI_ORACLE_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/judges.h"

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

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_CLI_ORACLE_H_
