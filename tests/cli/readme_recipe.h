// The README's shell recipes, which tests run as users copy them.
#ifndef TRELVO_TESTS_CLI_README_RECIPE_H_
#define TRELVO_TESTS_CLI_README_RECIPE_H_

#include <string>
#include <string_view>

namespace trelvo::testing {

// The lines of the README's ```sh block that follows the comment starting with `marker`; fails
// the test (ADD_FAILURE) and returns "" when there is none.
std::string readme_block(std::string_view marker);

// Replaces the one `from` of `text` with `to`; fails the test when `text` holds no `from`.
void replace_once(std::string& text, std::string_view from, std::string_view to);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_CLI_README_RECIPE_H_
