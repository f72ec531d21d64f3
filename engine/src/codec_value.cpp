/*
 * Reads typed contents out of a CodecValue. Each accessor asks getIf for exactly one stored type,
 * apart from asInteger, which tries two, and on a mismatch goes through wrongType, which throws
 * TypeFailure naming both the expected and the actual type. The list and map accessors hand back
 * references into the value itself.
 */
#include "quorvel/engine/codec_value.h"

#include "common/errors.h"

namespace quorvel::engine {

namespace {
// Being noreturn lets the accessors end on this call without a return statement.
[[noreturn]] void wrongType(const char* expected, CodecValue::Type got) {
  throw TypeFailure(std::string("codec value: expected ") + expected + ", got " +
                    CodecValue::typeName(got));
}
}  // namespace

const char* CodecValue::typeName(Type type) {
  switch (type) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Int32: return "int32";
    case Type::Int64: return "int64";
    case Type::Double: return "double";
    case Type::String: return "string";
    case Type::List: return "list";
    case Type::Map: return "map";
  }
  // Reached only by a Type outside the enumerators listed above.
  return "unknown";
}

bool CodecValue::asBool() const {
  if (auto* v = getIf<bool>()) return *v;
  wrongType("bool", type());
}

std::int32_t CodecValue::asInt32() const {
  // Nothing is narrowed: an Int64 holding 5 throws here too.
  if (auto* v = getIf<std::int32_t>()) return *v;
  wrongType("int32", type());
}

std::int64_t CodecValue::asInt64() const {
  if (auto* v = getIf<std::int64_t>()) return *v;
  wrongType("int64", type());
}

// Accepts either integer width and widens an Int32 to 64 bits, for callers to whom the stored
// width does not matter.
std::int64_t CodecValue::asInteger() const {
  if (auto* v = getIf<std::int32_t>()) return *v;
  if (auto* v = getIf<std::int64_t>()) return *v;
  wrongType("integer", type());
}

double CodecValue::asDouble() const {
  if (auto* v = getIf<double>()) return *v;
  wrongType("double", type());
}

const std::string& CodecValue::asString() const {
  if (auto* v = getIf<std::string>()) return *v;
  wrongType("string", type());
}

const CodecList& CodecValue::asList() const {
  if (auto* v = getIf<CodecList>()) return *v;
  wrongType("list", type());
}

CodecList& CodecValue::asList() {
  if (auto* v = getIf<CodecList>()) return *v;
  wrongType("list", type());
}

const CodecMap& CodecValue::asMap() const {
  if (auto* v = getIf<CodecMap>()) return *v;
  wrongType("map", type());
}

CodecMap& CodecValue::asMap() {
  if (auto* v = getIf<CodecMap>()) return *v;
  wrongType("map", type());
}

}  // namespace quorvel::engine
