/*
 * Turns method calls into channel messages and back. On the receiving side a message is decoded,
 * passed to the handler with a MethodResult, and the result's answer is encoded into the
 * MessageResponse. On the calling side the call is encoded and the reply decoded, either in a
 * callback or after a blocking wait.
 */
#include "quorvel/engine/method_channel.h"

#include "common/errors.h"

namespace quorvel::engine {

MethodChannel::MethodChannel(Messenger messenger, std::string name,
                             const StandardMethodCodec* codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

void MethodChannel::setMethodCallHandler(Handler handler) const {
  if (!handler) {
    messenger_.setHandler(name_, nullptr);
    return;
  }
  // The lambda keeps the codec pointer and not this, so the handler works on after the channel
  // object is gone; the codec has to outlive it.
  const StandardMethodCodec* codec = codec_;
  messenger_.setHandler(
      name_, [codec, handler = std::move(handler)](ByteView message, MessageResponse response) {
        MethodCall call;
        try {
          call = codec->decodeMethodCall(message);
        } catch (const FormatFailure& e) {
          const Bytes reply = codec->encodeError("malformed_call", e.what(), {});
          response.send(reply);
          return;
        }
        // The response is shared so the result may outlive this call and
        // answer from any thread.
        auto shared = std::make_shared<MessageResponse>(std::move(response));
        auto result = std::make_unique<MethodResult>([codec, shared](MethodReply reply) {
          Bytes bytes;
          try {
            bytes = codec->encodeReply(reply);
          } catch (const FormatFailure& e) {
            // A reply may hold something the codec refuses, such as a string that is not UTF-8.
            // The caller then gets this error.
            bytes = codec->encodeError("unencodable_reply", e.what(), {});
          }
          shared->send(bytes);
        });
        handler(call, std::move(result));
      });
}

void MethodChannel::invokeMethod(const std::string& method, CodecValue arguments,
                                 ReplyCallback onReply) const {
  const Bytes message = codec_->encodeMethodCall(MethodCall{method, std::move(arguments)});
  const StandardMethodCodec* codec = codec_;
  // Stays empty when the caller wants no reply, and the messenger skips an empty callback.
  Messenger::ReplyCallback callback;
  if (onReply) {
    callback = [codec, onReply = std::move(onReply)](ByteView reply) {
      MethodReply decoded;
      try {
        decoded = codec->decodeReply(reply);
      } catch (const FormatFailure& e) {
        decoded = MethodReply::error("malformed_reply", e.what());
      }
      onReply(std::move(decoded));
    };
  }
  messenger_.send(name_, message, std::move(callback));
}

MethodReply MethodChannel::invokeMethodAndWait(const std::string& method,
                                               CodecValue arguments) const {
  const Bytes message = codec_->encodeMethodCall(MethodCall{method, std::move(arguments)});
  const Bytes reply = messenger_.sendAndWait(name_, message);
  // A malformed reply throws FormatFailure to the caller here, while invokeMethod turns it into a
  // "malformed_reply" error.
  return codec_->decodeReply(reply);
}

}  // namespace quorvel::engine
