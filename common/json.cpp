#include "common/json.h"

#include "common/errors.h"

namespace quorvel {

std::string encodeJson(const Json& value) {
  // Invalid UTF-8 in a string is a programming fault upstream; replace rather
  // than throw so a report is never lost on one bad byte.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {
// Refuses text whose arrays and objects nest deeper than `maxDepth`. Brackets
// inside strings do not count; for text that is not JSON the answer does not
// matter, the parser refuses it anyway.
void checkNesting(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) throw FormatFailure("JSON nested too deeply");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}
}  // namespace

Json decodeJson(std::string_view text, int maxDepth) {
  checkNesting(text, maxDepth);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // Every refusal of the library (syntax, UTF-8, a number out of range) is
    // the same undecodable text to callers.
    throw FormatFailure(std::string("malformed JSON: ") + e.what());
  }
}

Json decodeObject(std::string_view text, int maxDepth) {
  Json value = decodeJson(text, maxDepth);
  expectObject(value, "document");
  return value;
}

namespace {
[[noreturn]] void typeFailure(std::string_view what, const char* expected, const Json& got) {
  throw TypeFailure(std::string(what) + ": expected " + expected + ", got " + got.type_name());
}
}  // namespace

const Json& expectObject(const Json& value, std::string_view what) {
  if (!value.is_object()) typeFailure(what, "object", value);
  return value;
}

const Json& expectArray(const Json& value, std::string_view what) {
  if (!value.is_array()) typeFailure(what, "array", value);
  return value;
}

const std::string& expectString(const Json& value, std::string_view what) {
  if (!value.is_string()) typeFailure(what, "string", value);
  return value.get_ref<const std::string&>();
}

std::int64_t expectInteger(const Json& value, std::string_view what) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  typeFailure(what, "integer", value);
}

bool expectBool(const Json& value, std::string_view what) {
  if (!value.is_boolean()) typeFailure(what, "boolean", value);
  return value.get<bool>();
}

const Json& memberOrNull(const Json& map, std::string_view key) {
  static const Json none;
  if (!map.is_object()) return none;
  const auto it = map.find(key);
  return it == map.end() ? none : *it;
}

std::string textForm(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return encodeJson(value);
}

}  // namespace quorvel
