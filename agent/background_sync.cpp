#include "agent/background_sync.h"

#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "agent/config_record.h"
#include "agent/device_events.h"
#include "agent/device_report.h"
#include "agent/event_id.h"
#include "agent/monitoring_store.h"
#include "agent/phone_report.h"
#include "agent/telemetry_crypto.h"
#include "agent/windows_processes.h"
#include "common/base64.h"
#include "common/build_config.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/app_dir.h"

namespace quorvel {

namespace {

class SystemAgentTime final : public AgentTime {
 public:
  Micros now() const override { return nowMicros(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

constexpr Micros micros(std::chrono::seconds s) {
  return std::chrono::duration_cast<std::chrono::microseconds>(s).count();
}

bool present(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

bool isTrue(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

const Json& member(const Json& object, const char* key) {
  static const Json null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// The answer's "accepted" is JSON true.
bool accepted(const std::optional<Json>& answer) {
  return answer && answer->is_object() && isTrue(*answer, "accepted");
}

SecureStore& storeOf(AgentServices& services) {
  if (!services.store) throw Failure("the per-user store is not available");
  return *services.store;
}

const Clock& clockOf(AgentServices& services) {
  return services.time ? static_cast<const Clock&>(*services.time) : systemClock();
}

// The stored agent token. One that a request header cannot carry fails the
// run before any request.
std::string storedToken(const Json& record) {
  std::string token = expectString(member(record, "token"), "token");
  if (!isHeaderSafeToken(token))
    throw FormatFailure("the stored agent token holds characters a header cannot carry");
  return token;
}

// Closes the client on every path.
struct ClientCloser {
  QuorvelApi& client;
  ~ClientCloser() { client.close(); }
};

// Writes the record and keeps the store's view of it in step.
void save(AgentServices& services, const Json& record) {
  writeConfigurationRecord(storeOf(services), record);
}

// Through the process's kept state when there is one.
Json readState(AgentServices& services, const std::string& directory) {
  return services.monitoring ? services.monitoring->read(directory) : readMonitoring(directory);
}
void saveState(AgentServices& services, const std::string& directory, const Json& state) {
  if (services.monitoring) {
    services.monitoring->save(directory, state);
  } else {
    saveMonitoring(directory, state);
  }
}

// Steps 7 to 19 of a run; what is written is told beside each write.
bool synchronizeGuarded(AgentServices& services, Json& record, QuorvelApi& client,
                        const std::string& directory, bool automatic) {
  const Clock& clock = clockOf(services);
  const std::string token = storedToken(record);
  const RequestOptions withToken{.token = token};

  if (!present(record, "registrationId")) {
    record["registrationId"] = newEventId(clock);
    save(services, record);
  }

  Json state = readState(services, directory);
  if (!(state.contains("registrationId") &&
        state["registrationId"] == record["registrationId"])) {
    state = Json::object();
    state["registrationId"] = record["registrationId"];
  }

  // A new report's inventory runs on a worker while the elevated processes
  // are read and the heartbeat and the company configuration are exchanged;
  // what those answers change is applied below in its usual place, so the
  // record and the state are written in the same order either way.
  std::optional<Json> snapshot;
  std::optional<std::optional<Json>> exchanged;  // the configuration answer
  std::optional<std::string> heartbeatAt;
  std::exception_ptr exchangeFailure;
  bool exchangedEarly = false;
  const auto heartbeat = [&] {
    client.request("POST", "/api/agents/heartbeat",
                   {.body = Json{{"agentVersion", kAgentVersion}}, .token = token});
    heartbeatAt = formatIsoUtc(clock.now());
  };
  Json report;
  if (present(record, "pending")) {
    report = expectObject(record["pending"], "pending");
  } else if (services.collectReportWhile) {
    report = expectObject(services.collectReportWhile([&] {
                            if (!services.capacity) throw MissingPlugin(kCapacityChannelName);
                            snapshot = services.capacity->readElevatedProcesses();
                            exchangedEarly = true;
                            try {
                              heartbeat();
                              exchanged = client.request("GET", "/api/agents/encryption",
                                                         withToken);
                            } catch (...) {
                              exchangeFailure = std::current_exception();
                            }
                          }),
                          "device report");
  } else {
    report = expectObject(services.collectReport(), "device report");
  }

  if (member(state, "lastObservedAt") != member(report, "observedAt")) {
    try {
      observeDevice(state, report, clock);
    } catch (const EventQueueFull&) {
      // The observation is dropped whole; the run goes on.
    }
  }

  if (!snapshot) {
    if (!services.capacity) throw MissingPlugin(kCapacityChannelName);
    snapshot = services.capacity->readElevatedProcesses();
  }
  const std::vector<std::string> handled = observeAdministratorProcesses(state, *snapshot, clock);
  saveState(services, directory, state);
  services.capacity->ackElevatedProcesses(handled);

  const bool due = !automatic || member(record, "lastReportAgentVersion") != Json(kAgentVersion) ||
                   needsDeviceSnapshot(record, clock.now());
  if (due && !present(record, "pending")) {
    record["pending"] = report;
    save(services, record);
  }

  if (!exchangedEarly) {
    heartbeat();
    exchanged = client.request("GET", "/api/agents/encryption", withToken);
  }
  if (heartbeatAt) record["lastHeartbeat"] = *heartbeatAt;
  if (exchangeFailure) std::rethrow_exception(exchangeFailure);

  const std::optional<Json> answer = std::move(*exchanged);
  if (!answer || !answer->is_object()) throw TypeFailure("company configuration is not an object");
  std::optional<Json> previous;
  if (present(record, "encryption")) previous = expectObject(record["encryption"], "encryption");
  validateCompanyConfiguration(*answer, token, previous);
  record["encryption"] = *answer;
  save(services, record);

  if (due) {
    if (!present(record, "pendingWire")) {
      record["pendingWire"] = encryptPending(Json(record["pending"]), Json(record["encryption"]),
                                             "information");
      save(services, record);
    }
    const std::optional<Json> upload =
        client.request("POST", "/api/agents/information",
                       {.body = record["pendingWire"], .token = token});
    if (!upload || !upload->is_object()) throw TypeFailure("report answer is not an object");
    if (!accepted(upload)) return false;  // waits for the next run; nothing recorded
    const Json& monitoring = member(record["pending"], "agentMonitoring");
    if (monitoring.is_object() &&
        member(monitoring, "administratorEvents") == Json("process_tokens")) {
      record["lastReportAgentVersion"] = kAgentVersion;
    }
    record.erase("pending");
    record.erase("pendingWire");
    record["lastSuccess"] = formatIsoUtc(clock.now());
  }

  flushEventQueue(state, directory, record, client, clock);

  record.erase("lastError");
  save(services, record);
  return true;
}

}  // namespace

AgentTime& systemAgentTime() {
  static SystemAgentTime time;
  return time;
}

AgentServices& agentServices() {
  static AgentServices services = [] {
    AgentServices s;
    s.directory = [] { return applicationSupportDirectory(); };
    s.capacity = &capacityReader();
    s.collectReport = [] { return collectReport(); };
    s.collectReportWhile = [](const std::function<void()>& meanwhile) {
      return collectReport(systemReportSources(), meanwhile);
    };
    s.newTransport = [] { return newHttpTransport(); };
    s.time = &systemAgentTime();
    s.monitoring = std::make_shared<MonitoringCache>();
    s.processes = &systemProcessRunner();
    s.powerShellPath = [] { return systemPowerShellPath(); };
    s.executablePath = [] { return runningExecutablePath(); };
    s.startDetached = [](const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
      quorvel::startDetached(program, arguments, workingDirectory);
    };
    return s;
  }();
  return services;
}

// ---- synchronisation ----

bool synchronize(bool automatic) { return synchronize(agentServices(), automatic); }

bool synchronize(AgentServices& services, bool automatic) {
  const std::string directory = services.directory();
  FileLock lock = lockSync(directory);

  std::optional<Json> stored = readConfigurationRecord(storeOf(services));
  if (!stored) return true;
  Json record = std::move(*stored);
  if (!isTrue(record, "enabled")) return true;

  const ServerUri server = serverUri(expectString(member(record, "server"), "server"));
  QuorvelApi client(server, services.newTransport());
  ClientCloser closer{client};

  std::string failure;
  try {
    return synchronizeGuarded(services, record, client, directory, automatic);
  } catch (const ApiException& e) {
    failure = e.userMessage;
  } catch (...) {
    failure = kGenericSyncError;
  }
  record["lastError"] = failure;
  save(services, record);  // a failing write passes on, unrecorded
  return false;
}

bool needsDeviceSnapshot(const Json& record, Micros now) {
  if (present(record, "pending")) return true;
  const std::optional<ParsedIso> last = parseIso(textForm(member(record, "lastSuccess")));
  if (!last) return true;
  return now - last->utc >= micros(kReportMaxAge);
}

void flushEventQueue(Json& state, const std::string& directory, const Json& record,
                     QuorvelApi& client, const Clock& clock) {
  Json queue = state.contains("queue") ? expectArray(state["queue"], "queue") : Json::array();
  const Micros deadline = clock.now() + micros(kFlushTimeLimit);
  for (std::size_t sent = 0; sent < kFlushMaxEvents && !queue.empty() && clock.now() < deadline;
       ++sent) {
    Json& first = queue.front();
    expectObject(first, "queued event");
    if (!first.contains("encrypted")) {
      Json envelope = encryptTelemetry(Json(first), Json(member(record, "encryption")), "alert");
      first = Json::object();
      first["encrypted"] = std::move(envelope);
      state["queue"] = queue;
      saveMonitoring(directory, state);
    }
    const std::optional<Json> answer = client.request(
        "POST", "/api/agents/alerts",
        {.body = queue.front(), .token = storedToken(record)});
    if (!accepted(answer)) throw ApiException(kEventNotAcceptedError);
    queue.erase(queue.begin());
    state["queue"] = queue;
    saveMonitoring(directory, state);
  }
}

// ---- the background agent ----

void runWindowsAgent() { runWindowsAgent(agentServices()); }

void runWindowsAgent(AgentServices& services) {
  std::optional<StoredRecord> checked;
  runWindowsAgent(services, AgentSteps{[&] { return synchronize(services, true); },
                                       [&] { checkAdministratorProcesses(services, &checked); },
                                       &checked});
}

void runWindowsAgent(AgentServices& services, const AgentSteps& steps) {
  const std::string directory = services.directory();
  FileLock agentLock;
  try {
    agentLock = tryLockAgent(directory);
  } catch (const FileSystemFailure& e) {
    // A file that cannot be opened is a failure; a lock that is held means
    // another agent runs, and this one ends quietly.
    if (std::string_view(e.what()).rfind("cannot open", 0) == 0) throw;
    return;
  }

  AgentTime& time = services.time ? *services.time : systemAgentTime();
  Micros nextRun = 0;  // the epoch: the first pass synchronises at once
  for (;;) {
    StoredRecord record;
    if (steps.checkedRecord && *steps.checkedRecord) {
      record = std::move(**steps.checkedRecord);
      steps.checkedRecord->reset();
    } else {
      record = readConfigurationRecord(storeOf(services));
    }
    if (!record || !isTrue(*record, "enabled")) return;
    try {
      if (time.now() > nextRun) {
        steps.synchronize();
        nextRun = time.now() + micros(kAgentSyncInterval);
      }
      steps.check();
    } catch (...) {
      // Dropped: a failing synchronisation is tried again in the next pass.
    }
    time.sleep(kAgentPassDelay);
  }
}

void checkAdministratorProcesses() { checkAdministratorProcesses(agentServices()); }

void checkAdministratorProcesses(AgentServices& services, std::optional<StoredRecord>* checked) {
  const std::string directory = services.directory();
  FileLock lock = lockSync(directory);

  const StoredRecord stored = readConfigurationRecord(storeOf(services));
  if (checked) *checked = stored;
  if (!stored) return;
  const Json& record = *stored;
  if (!isTrue(record, "enabled") || !present(record, "registrationId")) return;

  Json state = readState(services, directory);
  if (!state.contains("registrationId") || state["registrationId"] != record["registrationId"])
    return;

  if (!services.capacity) throw MissingPlugin(kCapacityChannelName);
  const Json snapshot = services.capacity->readElevatedProcesses();
  const std::vector<std::string> handled =
      observeAdministratorProcesses(state, snapshot, clockOf(services));
  saveState(services, directory, state);  // only when something changed
  services.capacity->ackElevatedProcesses(handled);

  const Json& queue = member(state, "queue");
  if (queue.is_null() || (queue.is_array() && queue.empty())) return;
  if (!present(record, "encryption")) return;

  QuorvelApi client(serverUri(expectString(member(record, "server"), "server")),
                    services.newTransport());
  ClientCloser closer{client};
  flushEventQueue(state, directory, record, client, clockOf(services));
}

// ---- scheduling ----

std::string powerShellQuoted(const std::string& text) {
  // U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8; no other character's
  // encoding holds these three bytes in a row.
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
    } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      const std::string quote = text.substr(i, 3);
      out += quote + quote;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out + "'";
}

std::string registrationScript(const std::string& executable, const std::string& folder) {
  return "$ErrorActionPreference = 'Stop'\n"
         "$action = New-ScheduledTaskAction -Execute " +
         powerShellQuoted(executable) + " -Argument '--background-agent' -WorkingDirectory " +
         powerShellQuoted(folder) +
         "\n"
         "$trigger = New-ScheduledTaskTrigger -Once -At (Get-Date).AddMinutes(1) "
         "-RepetitionInterval (New-TimeSpan -Minutes 15)\n"
         "$logon = New-ScheduledTaskTrigger -AtLogOn -User "
         "([System.Security.Principal.WindowsIdentity]::GetCurrent().Name)\n"
         "$settings = New-ScheduledTaskSettingsSet -StartWhenAvailable -AllowStartIfOnBatteries "
         "-DontStopIfGoingOnBatteries -MultipleInstances IgnoreNew -ExecutionTimeLimit "
         "([TimeSpan]::Zero) -RestartCount 3 -RestartInterval (New-TimeSpan -Minutes 1)\n"
         "Register-ScheduledTask -TaskName 'quorvelApp-DeviceSync' -Action $action -Trigger "
         "@($trigger, $logon) -Settings $settings -Description 'Synchronizacja informacji "
         "urządzenia z quorvel' -Force | Out-Null\n";
}

std::string removalScript() {
  return "Unregister-ScheduledTask -TaskName 'quorvelApp-DeviceSync' -Confirm:$false "
         "-ErrorAction SilentlyContinue";
}

std::string encodePowerShellCommand(const std::string& script) {
  const std::optional<std::u16string> units = utf8ToUtf16(script);
  if (!units) throw FormatFailure("script is not valid UTF-8");
  std::string bytes;
  bytes.reserve(units->size() * 2);
  for (char16_t unit : *units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return base64Encode(bytes);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void windowsSchedule(bool enabled) { windowsSchedule(agentServices(), enabled); }

void windowsSchedule(AgentServices& services, bool enabled) {
  std::string script;
  if (enabled) {
    const std::string executable = services.executablePath();
    script = registrationScript(executable, folderOf(executable));
  } else {
    script = removalScript();
  }
  const std::vector<std::string> arguments = {"-NoProfile", "-NonInteractive", "-WindowStyle",
                                              "Hidden", "-EncodedCommand",
                                              encodePowerShellCommand(script)};
  // PowerShell is waited for; the limit only guards against one that never ends.
  const CapturedRun run =
      services.processes->runCaptured(services.powerShellPath(), arguments, std::chrono::hours(1));
  if (enabled && (run.timedOut || run.exitCode != 0)) throw ApiException(kTaskCreationError);
}

void configureBackground(const ServerUri& server, const std::string& token) {
  configureBackground(agentServices(), server, token);
}

void configureBackground(AgentServices& services, const ServerUri& server,
                         const std::string& token) {
  const std::string directory = services.directory();
  FileLock lock = lockSync(directory);

  const std::optional<Json> stored = readConfigurationRecord(storeOf(services));
  const std::string serverText = server.text();
  Json record = Json::object();
  if (stored && member(*stored, "server") == Json(serverText) &&
      member(*stored, "token") == Json(token)) {
    record = *stored;
  }
  record["server"] = serverText;
  record["token"] = token;
  record["enabled"] = true;
  save(services, record);

  try {
    windowsSchedule(services, true);
    startWindowsAgent(services);
  } catch (...) {
    record["enabled"] = false;
    record["lastError"] = kBackgroundStartError;
    save(services, record);
    throw;
  }
}

void startWindowsAgent() { startWindowsAgent(agentServices()); }

void startWindowsAgent(AgentServices& services) {
  const std::optional<Json> record = readConfigurationRecord(storeOf(services));
  if (!record || !isTrue(*record, "enabled")) return;
  try {
    windowsSchedule(services, true);
  } catch (...) {
    // The agent is started all the same.
  }
  const std::string executable = services.executablePath();
  services.startDetached(executable, {"--background-agent"}, folderOf(executable));
}

void disableBackground() { disableBackground(agentServices()); }

void disableBackground(AgentServices& services) {
  {
    const std::string directory = services.directory();
    FileLock lock = lockSync(directory);
    deleteConfigurationRecord(storeOf(services));
  }
  windowsSchedule(services, false);
}

}  // namespace quorvel
