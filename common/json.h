// JSON as the system keeps it: insertion-ordered keys, compact text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

using Json = nlohmann::ordered_json;

// Compact text, byte for byte what ordered_json::dump() gives (invalid UTF-8
// replaced), as the server and the stores expect it.
std::string encodeJson(const Json& value);
// The same into `out`, replacing its content and keeping its capacity.
void encodeJsonInto(const Json& value, std::string& out);

// The same text handed to `write` in pieces of about `piece` bytes (a string
// longer than that in a piece of its own), so a large value is never held
// whole as text. Under Wine each write between two stretches of encoding
// costs far more than its bytes, hence the large pieces.
void encodeJsonPieces(const Json& value, const std::function<void(std::string_view)>& write,
                      std::size_t piece = 1024 * 1024);

// Deepest nesting of arrays and objects taken from outside the process.
// Deeper text is undecodable, so no copy, comparison or encoding of a decoded
// value recurses further than this.
inline constexpr int kMaxJsonDepth = 256;

// The program's own documents (the configuration record, the monitoring
// state) keep outside values a few levels down; they are read back with that
// much room, so that a value once accepted never makes its document unreadable.
inline constexpr int kStoredJsonDepth = kMaxJsonDepth + 16;

// Strict decoding into the values the library's parser builds. Malformed text,
// invalid UTF-8, a number beyond double's range and nesting deeper than
// `maxDepth` all throw FormatFailure.
Json decodeJson(std::string_view text, int maxDepth = kMaxJsonDepth);

// Decodes and requires an object: FormatFailure for bad text, TypeFailure otherwise.
Json decodeObject(std::string_view text, int maxDepth = kMaxJsonDepth);

// Type checks that throw TypeFailure naming what was expected.
const Json& expectObject(const Json& value, std::string_view what = "value");
const Json& expectArray(const Json& value, std::string_view what = "value");
const std::string& expectString(const Json& value, std::string_view what = "value");
std::int64_t expectInteger(const Json& value, std::string_view what = "value");
bool expectBool(const Json& value, std::string_view what = "value");

// The value under `key`, or null when `map` has no such key or is not an object.
const Json& memberOrNull(const Json& map, std::string_view key);

// The text form of any value, as a dynamic language would print it: strings
// as they are, null as "null", everything else as compact JSON.
std::string textForm(const Json& value);

}  // namespace quorvel
