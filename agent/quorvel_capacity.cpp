/*
 * Forwards client calls over the channel, one blocking invocation each; both reads send their
 * reply through the same shape check, so a caller gets a map or an exception.
 */
#include "agent/quorvel_capacity.h"

#include "common/errors.h"

namespace quorvel {
namespace {

Json mapReply(Json reply, const char* method) {
  if (reply.is_null()) return Json::object();
  if (!reply.is_object()) {
    throw TypeFailure(std::string("reply of ") + method + " is neither null nor a map");
  }
  return reply;
}

}  // namespace

Json QuorvelCapacity::read() {
  return mapReply(channel_.invokeMethod("readCapacity", Json{{"includeStorage", true}}),
                  "readCapacity");
}

Json QuorvelCapacity::readElevatedProcesses() {
  return mapReply(channel_.invokeMethod("readElevatedProcesses", nullptr),
                  "readElevatedProcesses");
}

void QuorvelCapacity::ackElevatedProcesses(const std::vector<std::string>& identities) {
  // An empty vector becomes an empty array, not null, and is still sent.
  channel_.invokeMethod("ackElevatedProcesses", Json(identities));
}

}  // namespace quorvel
