#include "secure_storage/secure_storage_client.h"

#include "common/errors.h"
#include "quorvel/engine/codec_json.h"
#include "quorvel/engine/method_channel.h"
#include "secure_storage/secure_storage_plugin.h"

namespace quorvel_secure_storage {

using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;

namespace {

// The store's own failure kinds come back as they were raised in the plug-in.
CodecValue call(const quorvel::engine::Messenger& messenger, const std::string& method,
                CodecMap arguments) {
  quorvel::engine::MethodChannel channel(messenger, kChannelName);
  const auto reply = channel.invokeMethodAndWait(method, std::move(arguments));
  if (reply.isError() && reply.errorCode == "storage_failure") {
    const CodecValue* kind = reply.errorDetails.find("kind");
    const CodecValue* code = reply.errorDetails.find("code");
    const std::string* kindText = kind ? kind->getIf<std::string>() : nullptr;
    if (kindText && *kindText == "file_system") {
      throw quorvel::FileSystemFailure(reply.errorMessage, "secure storage",
                                       code && code->isInteger() ? code->asInteger() : 0);
    }
    if (kindText && *kindText == "format") throw quorvel::FormatFailure(reply.errorMessage);
  }
  return reply.valueOrThrow(kChannelName);
}

}  // namespace

ChannelSecureStore::ChannelSecureStore(quorvel::engine::Messenger messenger)
    : messenger_(messenger) {}

std::optional<std::string> ChannelSecureStore::read(const std::string& key) {
  const CodecValue value = call(messenger_, "read", CodecMap{{"key", key}});
  if (value.isNull()) return std::nullopt;
  return value.asString();  // anything else: TypeFailure
}

void ChannelSecureStore::write(const std::string& key, const std::string& value) {
  call(messenger_, "write", CodecMap{{"key", key}, {"value", value}});
}

void ChannelSecureStore::remove(const std::string& key) {
  call(messenger_, "delete", CodecMap{{"key", key}});
}

}  // namespace quorvel_secure_storage
