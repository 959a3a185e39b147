/*
 * Builds on-disk names around this process's tag and splits such names again to ask whether their
 * maker has ended; both sides rely on the same '-' separator.
 */
#include "platform/tagged_names.h"

#include "platform/process_tag.h"

namespace trelvo {

std::string tagged_name(std::string_view prefix, std::string_view random, std::string_view suffix) {
  std::string name(prefix);
  name += this_process_tag();
  name += '-';
  name += random;
  name += suffix;
  return name;
}

bool left_by_ended_process(std::string_view name, std::string_view prefix,
                           std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // The last '-' ends the tag, so the random part must hold none: "7-9-ab" gives the tag "7-9".
  const std::size_t random = middle.rfind('-');
  if (random == std::string_view::npos || random + 1 == middle.size()) return false;
  return tagged_process_ended(middle.substr(0, random));
}

}  // namespace trelvo
