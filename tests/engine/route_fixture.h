// The values a test gives a route directly: settings of a quality and a size limit, and the
// kinds table's row of an extension.
#ifndef TRELVO_TESTS_ENGINE_ROUTE_FIXTURE_H_
#define TRELVO_TESTS_ENGINE_ROUTE_FIXTURE_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "trelvo/engine/kinds.h"
#include "trelvo/engine/settings.h"

namespace trelvo::testing {

// Every other option as a user who never changed it has it.
inline CompressSettings settings_of(int quality, int max_size) {
  CompressSettings settings;
  settings.quality = quality;
  settings.max_size = max_size;
  return settings;
}

// Throws for an extension the engine does not take, so that a mistyped one fails its test.
inline const FileKind& kind_of(std::string_view extension) {
  const FileKind* kind = kind_for_extension(extension);
  if (kind == nullptr) throw std::invalid_argument("no kind " + std::string(extension));
  return *kind;
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_ENGINE_ROUTE_FIXTURE_H_
