// The synchronisation engine, the background agent loop with its
// elevated-process check, and the scheduled task that keeps the agent alive.
// Everything here blocks: call it from the application thread or a worker,
// never from the engine's main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/api.h"
#include "agent/monitoring_store.h"
#include "agent/quorvel_capacity.h"
#include "common/json.h"
#include "common/time.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/secure_store.h"

namespace quorvel {

inline constexpr char kScheduledTaskName[] = "quorvelApp-DeviceSync";
inline constexpr char kGenericSyncError[] = "Błąd odczytu lub połączenia.";
inline constexpr char kEventNotAcceptedError[] = "Serwer nie potwierdził przyjęcia zdarzenia.";
inline constexpr char kTaskCreationError[] =
    "Nie udało się utworzyć zadania Windows. Sprawdź uprawnienia Harmonogramu zadań.";
inline constexpr char kBackgroundStartError[] =
    "Nie udało się uruchomić zadania w tle. Wybierz Synchronizuj teraz, aby ponowić.";

// At most this many events per flush, and no new upload after the time limit.
inline constexpr std::size_t kFlushMaxEvents = 100;
inline constexpr std::chrono::seconds kFlushTimeLimit{20};
// The agent loop's rhythm.
inline constexpr std::chrono::seconds kAgentSyncInterval{60};
inline constexpr std::chrono::seconds kAgentPassDelay{2};
// A report older than this is sent again by the agent.
inline constexpr std::chrono::seconds kReportMaxAge{3600};

// The clock and plain delays of the loop; tests move a fake one.
class AgentTime : public Clock {
 public:
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};
AgentTime& systemAgentTime();

// What the engine, the loop and the scheduling reach outside themselves.
// agentServices() holds the system's; tests build their own.
struct AgentServices {
  // The application-support directory, created when missing.
  std::function<std::string()> directory;
  // The per-user encrypted store; the application sets it at start.
  SecureStore* store = nullptr;
  // The capacity channel client (capacityReader()).
  QuorvelCapacity* capacity = nullptr;
  std::function<Json()> collectReport;
  // The same report with its inventory overlapping `meanwhile` (see
  // collectReport); when set, synchronize uses it for a new report.
  std::function<Json(const std::function<void()>& meanwhile)> collectReportWhile;
  // A new HTTP client for each QuorvelApi client.
  std::function<std::shared_ptr<HttpTransport>()> newTransport;
  AgentTime* time = nullptr;
  ProcessRunner* processes = nullptr;
  std::function<std::string()> powerShellPath;
  // The running executable's full path, links resolved.
  std::function<std::string()> executablePath;
  std::function<void(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory)>
      startDetached;
  // The monitoring state kept between passes; without it every read parses
  // the file and every save writes it.
  std::shared_ptr<MonitoringCache> monitoring;
};

// The process's services, all of the system's except `store`, which is empty
// until the application sets it.
AgentServices& agentServices();

// ---- synchronisation ----

// One synchronisation under sync.lock: true when it came through (or there is
// nothing to do), false when the server did not confirm the report or a
// failure was recorded as "lastError". Failures before the client is opened
// and a failing failure write are thrown, unrecorded.
bool synchronize(bool automatic = false);
bool synchronize(AgentServices& services, bool automatic = false);

// In the agent's runs: whether a report is due by the waiting report and the
// age of "lastSuccess".
bool needsDeviceSnapshot(const Json& record, Micros now);

// Sends queued events one at a time, oldest first, each encrypted once and
// saved before its first upload; stops after 100, after 20 seconds, or at the
// first failure (ApiException kEventNotAcceptedError when not accepted).
// The caller holds sync.lock.
void flushEventQueue(Json& state, const std::string& directory, const Json& record,
                     QuorvelApi& client, const Clock& clock = systemClock());

// ---- the background agent ----

// The agent loop, holding agent.lock: returns when the record is gone or not
// enabled, or at once when another agent runs; throws when agent.lock cannot
// be opened or the record cannot be read or decoded.
void runWindowsAgent();
void runWindowsAgent(AgentServices& services);

// A record as read from the store: none when nothing is stored.
using StoredRecord = std::optional<Json>;

// The two steps of a pass, replaceable in tests of the loop's timing.
struct AgentSteps {
  std::function<bool()> synchronize;
  std::function<void()> check;
  // Where the check leaves the record it read under sync.lock: the next pass
  // decides on that one instead of reading the store again, so an idle pass
  // reads the record once. Null, or left empty by the check: the pass reads.
  std::optional<StoredRecord>* checkedRecord = nullptr;
};
void runWindowsAgent(AgentServices& services, const AgentSteps& steps);

// Records new elevated processes as events under sync.lock and sends queued
// events once a company key is known. Records no error; failures pass on.
// With `checked`, the record read under the lock is left there.
void checkAdministratorProcesses();
void checkAdministratorProcesses(AgentServices& services,
                                 std::optional<StoredRecord>* checked = nullptr);

// ---- scheduling ----

// A PowerShell single-quoted string: "'" + text + "'", where each of the five
// characters that PowerShell takes as a single quote (U+0027, U+2018, U+2019,
// U+201A, U+201B) is doubled as itself, so none of them can end the string.
std::string powerShellQuoted(const std::string& text);
// The six-line registration script for an executable and its folder.
std::string registrationScript(const std::string& executable, const std::string& folder);
// The one-line removal script (no line feed).
std::string removalScript();
// UTF-16LE without a byte-order mark, then base64.
std::string encodePowerShellCommand(const std::string& script);
// The folder that holds a path: the path without its last component.
std::string folderOf(const std::string& path);

// Registers (or replaces) the scheduled task, or removes it.
void windowsSchedule(bool enabled);
void windowsSchedule(AgentServices& services, bool enabled);

// Stores server and token with sending enabled under sync.lock, registers the
// task and starts the agent; on a failure of the latter two the record is
// marked disabled with kBackgroundStartError and the failure passes on.
void configureBackground(const ServerUri& server, const std::string& token);
void configureBackground(AgentServices& services, const ServerUri& server,
                         const std::string& token);

// When the stored record is enabled: registers the task again (ignoring a
// failure) and starts this executable detached with "--background-agent".
void startWindowsAgent();
void startWindowsAgent(AgentServices& services);

// Deletes the record under sync.lock, then removes the task.
void disableBackground();
void disableBackground(AgentServices& services);

}  // namespace quorvel
