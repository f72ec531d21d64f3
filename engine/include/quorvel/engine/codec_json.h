// Codec values as JSON, for application code that keeps data as
// quorvel::Json.
//
// toJson: null, bool, text, list (array), map (object, order kept) map
// directly; both integer widths become one JSON integer; a double becomes a
// JSON float (NaN and infinities become null, as JSON has no form for them).
// fromJson: integers that fit 32 bits become Int32, other integers Int64; an
// unsigned integer above 2^63-1 throws quorvel::TypeFailure; floats become
// Double; binary and discarded values throw TypeFailure.
#pragma once

#include <string>

#include "common/json.h"
#include "quorvel/engine/codec_value.h"
#include "quorvel/engine/method_channel.h"

namespace quorvel::engine {

Json toJson(const CodecValue& value);
CodecValue fromJson(const Json& value);

// A blocking call with JSON argument and result, for the application
// thread: the success value as JSON; an error reply throws
// quorvel::ChannelError, not implemented (no handler) throws
// quorvel::MissingPlugin.
Json invokeJsonAndWait(const MethodChannel& channel, const std::string& method,
                       const Json& arguments = nullptr);

}  // namespace quorvel::engine
