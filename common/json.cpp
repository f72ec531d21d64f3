#include "common/json.h"

#include "common/errors.h"

namespace quorvel {

std::string encodeJson(const Json& value) {
  // Invalid UTF-8 in a string is a programming fault upstream; replace rather
  // than throw so a report is never lost on one bad byte.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json decodeJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw FormatFailure(std::string("malformed JSON: ") + e.what());
  }
}

Json decodeObject(std::string_view text) {
  Json value = decodeJson(text);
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
