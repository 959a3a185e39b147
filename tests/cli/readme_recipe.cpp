/*
 * Cuts shell recipes out of the README and adapts them for a test, reporting a missing marker or
 * text as a test failure, not an exception.
 */
#include "tests/cli/readme_recipe.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace trelvo::testing {

std::string readme_block(std::string_view marker) {
  const std::string readme = read_bytes(TRELVO_README);
  const std::size_t at = readme.find(marker);
  const std::size_t begin = readme.find("```sh\n", at);
  const std::size_t end = readme.find("\n```", begin);
  if (at == std::string::npos || begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "the README has no recipe after " << marker;
    return {};
  }
  // Skips the six bytes of the opening fence and keeps the last newline: with begin 100 and end
  // 150 it takes the 45 bytes 106 to 150.
  return readme.substr(begin + 6, end + 1 - begin - 6);
}

void replace_once(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the recipe no longer holds: " << from;
    return;
  }
  text.replace(at, from.size(), to);
}

}  // namespace trelvo::testing
