/*
 * Finds a response header by scanning the list in order, lower-casing both names to compare.
 */
#include "platform/http.h"

#include "common/text.h"

namespace quorvel {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted = asciiLower(name);
  for (const auto& [key, value] : headers)
    if (asciiLower(key) == wanted) return value;
  return std::nullopt;
}

}  // namespace quorvel
