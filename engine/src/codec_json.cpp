/*
 * Converts codec values to JSON and back by walking the tree recursively, and turns a method reply
 * into its value or an exception. A JSON call uses all of it: the arguments are converted, the
 * blocking channel call runs, and the unwrapped reply is converted back. The two directions are
 * not exact inverses, because JSON does not carry the integer width.
 */
#include "quorvel/engine/codec_json.h"

#include <cmath>
#include <limits>

#include "common/errors.h"
#include "quorvel/engine/standard_method_codec.h"

namespace quorvel::engine {

// Values reach toJson from the codec's decoder, which refuses nesting beyond
// its own bound: converted replies stay within what JSON from outside may be.
static_assert(StandardMethodCodec::kMaxDepth < kMaxJsonDepth);

Json toJson(const CodecValue& value) {
  switch (value.type()) {
    case CodecValue::Type::Null: return nullptr;
    case CodecValue::Type::Bool: return *value.getIf<bool>();
    case CodecValue::Type::Int32: return static_cast<std::int64_t>(*value.getIf<std::int32_t>());
    case CodecValue::Type::Int64: return *value.getIf<std::int64_t>();
    case CodecValue::Type::Double: {
      const double d = *value.getIf<double>();
      // JSON has no infinity or NaN, so both become null, and converting back gives Null instead
      // of Double.
      if (!std::isfinite(d)) return nullptr;
      return d;
    }
    case CodecValue::Type::String: return *value.getIf<std::string>();
    case CodecValue::Type::List: {
      Json array = Json::array();
      for (const CodecValue& item : *value.getIf<CodecList>()) array.push_back(toJson(item));
      return array;
    }
    case CodecValue::Type::Map: {
      Json object = Json::object();
      for (const auto& [key, item] : *value.getIf<CodecMap>()) object[key] = toJson(item);
      return object;
    }
  }
  return nullptr;
}

CodecValue fromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return CodecValue();
    case Json::value_t::boolean: return CodecValue(value.get<bool>());
    case Json::value_t::number_integer: {
      const std::int64_t n = value.get<std::int64_t>();
      // The value alone picks the width: 2147483647 becomes Int32, 2147483648 becomes Int64. An
      // Int64 holding 5 that passes through JSON therefore comes back as Int32.
      if (n >= std::numeric_limits<std::int32_t>::min() &&
          n <= std::numeric_limits<std::int32_t>::max()) {
        return CodecValue::int32(static_cast<std::int32_t>(n));
      }
      return CodecValue::int64(n);
    }
    case Json::value_t::number_unsigned: {
      const std::uint64_t n = value.get<std::uint64_t>();
      // Must come before the signed casts, where a number above 2^63-1 would turn negative. Being
      // unsigned, the number needs no lower bound check.
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw TypeFailure("codec value: integer above the 64-bit range");
      }
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return CodecValue::int32(static_cast<std::int32_t>(n));
      }
      return CodecValue::int64(static_cast<std::int64_t>(n));
    }
    case Json::value_t::number_float: return CodecValue(value.get<double>());
    case Json::value_t::string: return CodecValue(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      CodecList list;
      list.reserve(value.size());
      for (const Json& item : value) list.push_back(fromJson(item));
      return CodecValue(std::move(list));
    }
    case Json::value_t::object: {
      CodecMap map;
      for (const auto& [key, item] : value.items()) map.set(key, fromJson(item));
      return CodecValue(std::move(map));
    }
    // Neither has a codec form, so both leave the switch and reach the throw below.
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  throw TypeFailure(std::string("codec value: no form for JSON ") + value.type_name());
}

// The returned reference points into this reply, so it must not be used after the reply is gone.
const CodecValue& MethodReply::valueOrThrow(const std::string& channel) const {
  switch (kind) {
    case Kind::Success: return value;
    case Kind::Error: throw ChannelError(errorCode, errorMessage, toJson(errorDetails));
    case Kind::NotImplemented: break;
  }
  throw MissingPlugin(channel);
}

Json invokeJsonAndWait(const MethodChannel& channel, const std::string& method,
                       const Json& arguments) {
  // Arguments without a codec form throw here, before the call is made. The named reply keeps the
  // referenced value alive while toJson reads it.
  const MethodReply reply = channel.invokeMethodAndWait(method, fromJson(arguments));
  return toJson(reply.valueOrThrow(channel.name()));
}

}  // namespace quorvel::engine
