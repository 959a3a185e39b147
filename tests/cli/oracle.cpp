/*
 * Turns JSON Lines into maps that tests can compare, leaving the parsing to the judge. The text
 * reaches the judge through a temporary file, and each row it prints holds an object number, a
 * key, a kind and the value in hex. Hex keeps a line break inside a value from splitting its row.
 */
#include "tests/cli/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace trelvo::testing {
namespace {

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace

std::vector<JsonObject> read_json_lines(const std::string& json_lines) {
  TempDir dir;
  const std::string path = dir.file("out.jsonl");
  write_bytes(path, json_lines);
  std::string output;
  if (!run_judge("json " + shell_quoted(path), output)) {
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
    // Numbers count from 0, so a row for object 2 grows the list to three, and a number without
    // rows before it leaves an empty map.
    if (objects.size() <= number) objects.resize(number + 1);
    objects[number][key] = JsonValue{kind.empty() ? '?' : kind[0], unhex(hex)};
  }
  return objects;
}

JsonValue json_text(const std::string& text) { return {'s', text}; }
JsonValue json_number(long long value) { return {'n', std::to_string(value)}; }
JsonValue json_bool(bool value) { return {'b', value ? "true" : "false"}; }
JsonValue json_null() { return {'z', ""}; }

}  // namespace trelvo::testing
