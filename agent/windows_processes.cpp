#include "agent/windows_processes.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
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

// A kind this agent never makes; entries of it found in a state are dropped.
bool isRetiredKind(const Json& event) {
  return member(member(event, "details"), "kind") == "administrator_monitoring";
}

struct Candidate {
  std::string_view identity;
  const std::string* path;
  Micros started;
};

std::optional<Candidate> candidateOf(const Json& entry) {
  const Json& identity = member(entry, "identity");
  const Json& path = member(entry, "path");
  const Json& startedAt = member(entry, "startedAt");
  const auto started = startedAt.is_string()
                           ? parseIso(startedAt.get_ref<const std::string&>())
                           : parseIso(textForm(startedAt));
  if (!identity.is_string() || !path.is_string() || !started) return std::nullopt;
  const auto& id = identity.get_ref<const std::string&>();
  if (utf16Length(id) > kMaxIdentityUnits) return std::nullopt;
  return Candidate{id, &path.get_ref<const std::string&>(), started->utc};
}

Json processEvent(const Candidate& c, const Json& entry, const std::string& observedAt) {
  std::string path = cutUtf16(*c.path, kMaxPathUnits);
  Json details = objectWithRoom(6);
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

  // Identities in the order they were recorded. The views point into the
  // state and the snapshot, which stay unchanged until the write-back.
  TextIndex seen((stored ? stored->size() : 0) + running.size() + captured.size());
  bool storedIsSet = true;
  if (stored) {
    for (const Json& id : *stored) {
      if (!seen.add(expectString(id, "elevationSeen entry"))) storedIsSet = false;
    }
  }
  const std::size_t storedCount = seen.size();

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
  std::vector<std::string> stillRunning;
  {
    TextIndex appended(running.size());
    for (const Json* entry : running) {
      const Json& id = member(*entry, "identity");
      if (!id.is_string()) continue;
      const auto& text = id.get_ref<const std::string&>();
      const auto at = seen.find(text);
      if (at && *at < cut && appended.add(text)) stillRunning.push_back(text);
    }
  }

  std::vector<std::string> acknowledge;
  for (const Json* entry : captured) {
    const Json& id = member(*entry, "identity");
    if (id.is_string() && seen.contains(id.get_ref<const std::string&>())) {
      acknowledge.push_back(id.get<std::string>());
    }
  }

  // Write back. Pointers into `state` are not used past the first write, and
  // each reference is used up before the next key is added (adding a key may
  // move the others).
  const bool dropRetired = queue && queued != queue->size();
  const bool rebuildHistory =
      !history || !events.empty() || std::any_of(history->begin(), history->end(), isRetiredKind);
  const bool historyTooLong = history && history->size() > kMaxHistoryEvents;
  const bool trimInPlace = stored && storedIsSet;
  reserveKeys(state, 6);  // `stored`, `queue` and `history` are stale from here
  if (trimInPlace) {
    // The stored list is seen's prefix: trim and extend it in place, so an
    // observation without news allocates nothing for it.
    std::vector<std::string> added;
    added.reserve(seen.size() - storedCount);
    for (std::size_t i = std::max(cut, storedCount); i < seen.size(); ++i) {
      added.emplace_back(seen[i]);
    }
    auto& list = state["elevationSeen"].get_ref<Json::array_t&>();
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(cut, storedCount)));
    for (auto& id : added) list.emplace_back(std::move(id));
    for (auto& id : stillRunning) list.emplace_back(std::move(id));
  } else {
    Json kept = Json::array();
    kept.get_ref<Json::array_t&>().reserve(seen.size() - cut + stillRunning.size());
    for (std::size_t i = cut; i < seen.size(); ++i) kept.push_back(std::string(seen[i]));
    for (auto& id : stillRunning) kept.push_back(std::move(id));
    state["elevationSeen"] = std::move(kept);
  }
  // `seen` may refer into the old list from here on: no more use.
  state["elevationInitialized"] = true;
  state["administratorEvents"] = "process_tokens";
  {
    Json& q = state["queue"];
    if (!q.is_array()) q = Json::array();
    auto& items = q.get_ref<Json::array_t&>();
    if (dropRetired) items.erase(std::remove_if(items.begin(), items.end(), isRetiredKind), items.end());
    for (const Json& event : events) items.push_back(event);
  }
  if (rebuildHistory) {
    Json next = Json::array();
    for (auto it = events.rbegin(); it != events.rend() && next.size() < kMaxHistoryEvents; ++it) {
      next.push_back(std::move(*it));
    }
    const auto old = state.find("history");
    if (old != state.end() && old->is_array()) {
      for (Json& event : *old) {
        if (next.size() >= kMaxHistoryEvents) break;
        if (isRetiredKind(event)) continue;
        next.push_back(std::move(event));
      }
    }
    state["history"] = std::move(next);
  } else if (historyTooLong) {
    state["history"].get_ref<Json::array_t&>().resize(kMaxHistoryEvents);
  }
  const Json& overflow = member(snapshot, "overflow");
  state["processBufferOverflow"] = overflow.is_null() ? Json(0) : overflow;
  return acknowledge;
}

}  // namespace quorvel
