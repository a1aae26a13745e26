/*
 * Builds the message for a name that was looked up and not found, together with the names that do
 * exist, cut short when there are many.
 */
#include "toolkit/NameNotFound.h"

#include "toolkit/HttpTransport.h"

#include <algorithm>

namespace narvo {

std::string NameNotFoundText(std::string_view kind, std::string_view plural, std::string_view name,
                             std::string_view where, std::string_view owner,
                             const std::vector<std::string>& names) {
  // The name goes through BodyExcerpt, so a long or multi-line name shows as one bounded line with
  // credentials left out.
  std::string text = std::string(kind) + " \"" + http::BodyExcerpt(name) + "\" not found" +
                     std::string(where) + "; " + std::string(owner);
  if (names.empty()) {
    return text + " has no " + std::string(plural);
  }
  text += " has: ";
  const size_t shown = std::min(names.size(), kNotFoundNamesShown);
  for (size_t i = 0; i < shown; ++i) {
    text += (i ? ", " : "") + names[i];
  }
  // With 23 names, shown is 20 and the message ends "and 3 more".
  if (shown < names.size()) {
    text += " and " + std::to_string(names.size() - shown) + " more";
  }
  return text;
}

} // namespace narvo
