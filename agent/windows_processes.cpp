#include "agent/windows_processes.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "agent/device_events.h"
#include "common/errors.h"
#include "common/text.h"

namespace quorvel {

namespace {

constexpr std::size_t kMaxRecordedIdentities = 4096;
constexpr std::size_t kMaxIdentityUnits = 100;
constexpr std::size_t kMaxPathUnits = 1500;

const Json kNull;

const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// An array of the state or snapshot; absent or null counts as empty.
const Json* optionalArray(const Json& holder, std::string_view key, const char* what) {
  const Json& value = member(holder, key);
  if (value.is_null()) return nullptr;
  return &expectArray(value, what);
}

std::vector<const Json*> objectEntries(const Json& snapshot, std::string_view key,
                                       const char* what) {
  std::vector<const Json*> entries;
  if (const Json* list = optionalArray(snapshot, key, what)) {
    entries.reserve(list->size());
    for (const Json& entry : *list) {
      if (entry.is_object()) entries.push_back(&entry);
    }
  }
  return entries;
}

// A kind that no part of the agent makes any more; stored ones are dropped.
bool isRetiredKind(const Json& event) {
  return member(member(event, "details"), "kind") == "administrator_monitoring";
}

// Identities in the order they were recorded, with hashed lookups. The views
// point into the state and the snapshot, which stay unchanged until the
// results are written back.
class SeenSet {
 public:
  explicit SeenSet(std::size_t capacity) {
    order_.reserve(capacity);
    position_.reserve(capacity);
  }
  void add(std::string_view id) {
    if (position_.emplace(id, order_.size()).second) order_.push_back(id);
  }
  bool contains(std::string_view id) const { return position_.count(id) != 0; }
  std::optional<std::size_t> position(std::string_view id) const {
    const auto it = position_.find(id);
    if (it == position_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t size() const { return order_.size(); }
  std::string_view at(std::size_t i) const { return order_[i]; }

 private:
  std::vector<std::string_view> order_;
  std::unordered_map<std::string_view, std::size_t> position_;
};

struct Candidate {
  std::string_view identity;
  const std::string* path;
  Micros started;
};

std::optional<Candidate> candidateOf(const Json& entry) {
  const Json& identity = member(entry, "identity");
  const Json& path = member(entry, "path");
  const auto started = parseIso(textForm(member(entry, "startedAt")));
  if (!identity.is_string() || !path.is_string() || !started) return std::nullopt;
  const auto& id = identity.get_ref<const std::string&>();
  if (utf16Length(id) > kMaxIdentityUnits) return std::nullopt;
  return Candidate{id, &path.get_ref<const std::string&>(), started->utc};
}

Json processEvent(const Candidate& c, const Json& entry, const std::string& observedAt) {
  std::string path = cutUtf16(*c.path, kMaxPathUnits);
  Json details = Json::object();
  details["kind"] = "administrator_process";
  details["detection"] = "process_token";
  details["scope"] = "current_user";
  details["process"] = path;
  details["pid"] = member(entry, "pid");
  details["observedAt"] = observedAt;
  return makeMonitoringEvent(std::string(c.identity), formatIsoUtc(c.started), "warning",
                             "Uruchomiono proces jako administrator", std::move(path),
                             std::move(details));
}

}  // namespace

std::vector<std::string> observeAdministratorProcesses(Json& state, const Json& snapshot,
                                                       const Clock& clock) {
  expectObject(snapshot, "elevated-process snapshot");
  if (member(snapshot, "available") != true) return {};
  expectObject(state, "monitoring state");

  const auto running = objectEntries(snapshot, "running", "snapshot running");
  const auto captured = objectEntries(snapshot, "captured", "snapshot captured");
  const Json* stored = optionalArray(state, "elevationSeen", "elevationSeen");
  const Json* queue = optionalArray(state, "queue", "monitoring queue");
  const Json* history = optionalArray(state, "history", "monitoring history");
  const bool initialized = member(state, "elevationInitialized") == true;

  SeenSet seen((stored ? stored->size() : 0) + running.size() + captured.size());
  if (stored) {
    for (const Json& id : *stored) seen.add(expectString(id, "elevationSeen entry"));
  }

  std::size_t queued = 0;
  if (queue) {
    queued = static_cast<std::size_t>(
        std::count_if(queue->begin(), queue->end(), [](const Json& e) { return !isRetiredKind(e); }));
  }

  std::optional<std::string> observedAt;
  std::vector<Json> events;
  auto consider = [&](const Json& entry) {
    const auto c = candidateOf(entry);
    if (!c || seen.contains(c->identity)) return;
    if (initialized) {
      // A full queue leaves the identity unrecorded so a later pass raises it.
      if (queued + events.size() >= kMaxQueuedEvents) return;
      if (!observedAt) observedAt = formatIsoUtc(clock.now());
      events.push_back(processEvent(*c, entry, *observedAt));
    }
    seen.add(c->identity);
  };
  for (const Json* entry : running) consider(*entry);
  for (const Json* entry : captured) consider(*entry);

  // The newest recorded identities, plus older ones whose processes still run
  // (forgetting those would raise their event again).
  const std::size_t cut =
      seen.size() > kMaxRecordedIdentities ? seen.size() - kMaxRecordedIdentities : 0;
  Json kept = Json::array();
  kept.get_ref<Json::array_t&>().reserve(seen.size() - cut);
  for (std::size_t i = cut; i < seen.size(); ++i) kept.push_back(std::string(seen.at(i)));
  std::unordered_set<std::string_view> stillRunning;
  for (const Json* entry : running) {
    const Json& id = member(*entry, "identity");
    if (!id.is_string()) continue;
    const auto& text = id.get_ref<const std::string&>();
    const auto at = seen.position(text);
    if (at && *at < cut && stillRunning.insert(text).second) kept.push_back(text);
  }

  std::vector<std::string> acknowledge;
  for (const Json* entry : captured) {
    const Json& id = member(*entry, "identity");
    if (id.is_string() && seen.contains(id.get_ref<const std::string&>())) {
      acknowledge.push_back(id.get<std::string>());
    }
  }

  // Write back. `seen` refers into the old "elevationSeen" and must not be
  // used after it is replaced; each reference into `state` is used up before
  // the next key is added.
  const bool dropRetired = queue && queued != queue->size();
  bool historyHasRetired = false;
  if (history) {
    historyHasRetired = std::any_of(history->begin(), history->end(), isRetiredKind);
  }
  state["elevationSeen"] = std::move(kept);
  state["elevationInitialized"] = true;
  state["administratorEvents"] = "process_tokens";
  {
    Json& q = state["queue"];
    if (!q.is_array()) q = Json::array();
    auto& items = q.get_ref<Json::array_t&>();
    if (dropRetired) items.erase(std::remove_if(items.begin(), items.end(), isRetiredKind), items.end());
    for (const Json& event : events) items.push_back(event);
  }
  {
    Json next = Json::array();
    for (auto it = events.rbegin(); it != events.rend() && next.size() < kMaxHistoryEvents; ++it) {
      next.push_back(std::move(*it));
    }
    const auto old = state.find("history");
    if (old != state.end() && old->is_array()) {
      for (Json& event : *old) {
        if (next.size() >= kMaxHistoryEvents) break;
        if (historyHasRetired && isRetiredKind(event)) continue;
        next.push_back(std::move(event));
      }
    }
    state["history"] = std::move(next);
  }
  const Json& overflow = member(snapshot, "overflow");
  state["processBufferOverflow"] = overflow.is_null() ? Json(0) : overflow;
  return acknowledge;
}

}  // namespace quorvel
