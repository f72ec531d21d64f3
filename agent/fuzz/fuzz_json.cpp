// JSON from outside the process as the agent meets it, followed by what the
// agent then does with the value. The first byte picks the source:
//   0  a server answer: its Content-Type up to the first line feed (none when
//      there is no line feed), then the body
//   1  the configuration record as stored
//   2  the monitoring state as stored in monitoring.json
// Nothing may crash, read out of bounds or recurse without bound, a refusal
// must be one of the system's own failures, and a value once taken must copy,
// encode and read back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "agent/api.h"
#include "agent/config_record.h"
#include "agent/device_events.h"
#include "agent/monitoring_store.h"
#include "agent/telemetry_crypto.h"
#include "common/errors.h"
#include "common/json.h"
#include "platform/app_dir.h"
#include "platform/secure_store.h"

namespace {

using namespace quorvel;

constexpr char kToken[] = "qvagent.client-1.agent-1.secret";

void require(bool condition) {
  if (!condition) std::abort();
}

void copiesAndEncodes(const Json& value, int maxDepth) {
  const Json copy = value;
  require(copy == value);
  require(decodeJson(encodeJson(copy), maxDepth) == value);
}

// A record holding `record` is written and read back as it was.
void storesAndReadsBack(const Json& record) {
  MemorySecureStore store;
  writeConfigurationRecord(store, record);
  require(readConfigurationRecord(store) == record);
}

void serverAnswer(std::string_view input) {
  std::optional<std::string> contentType;
  std::string_view body = input;
  if (const auto end = input.find('\n'); end != std::string_view::npos) {
    contentType = std::string(input.substr(0, end));
    body = input.substr(end + 1);
  }
  const std::optional<Json> answer = decodeAnswer(contentType, body);
  if (!answer) return;
  copiesAndEncodes(*answer, kMaxJsonDepth);
  // As a company configuration: checked alone and against itself as the pinned
  // one, then kept in the record.
  try {
    validateCompanyConfiguration(*answer, kToken, std::nullopt);
  } catch (const Failure&) {
  }
  try {
    validateCompanyConfiguration(*answer, kToken, *answer);
  } catch (const Failure&) {
  }
  Json record = {{"server", "https://localhost"}, {"token", kToken}, {"enabled", true}};
  record["encryption"] = *answer;
  storesAndReadsBack(record);
}

void configurationRecord(std::string_view input) {
  MemorySecureStore store;
  store.write(std::string(kConfigurationKey), std::string(input));
  std::optional<Json> record;
  try {
    record = readConfigurationRecord(store);
  } catch (const FormatFailure&) {
    return;
  } catch (const TypeFailure&) {
    return;
  }
  copiesAndEncodes(*record, kStoredJsonDepth);
  const Json& encryption = memberOrNull(*record, "encryption");
  const Json& pending = memberOrNull(*record, "pending");
  bool keyAccepted = false;
  if (encryption.is_object()) {
    try {
      validateCompanyConfiguration(encryption, kToken, encryption);
      keyAccepted = true;
    } catch (const Failure&) {
    }
  }
  if (pending.is_object()) {
    try {
      copiesAndEncodes(reportSummary(pending), kStoredJsonDepth);
      if (keyAccepted) encryptPending(pending, encryption, "information");
    } catch (const Failure&) {
    }
  }
  storesAndReadsBack(*record);
}

// The application-support directory of this process's runs, removed at exit.
const std::string& stateDirectory() {
  static const struct Directory {
    Directory() {
      char pattern[] = "/tmp/quorvel-fuzz-json-XXXXXX";
      require(mkdtemp(pattern) != nullptr);
      path = pattern;
      setApplicationSupportDirectoryForTesting(path);
    }
    ~Directory() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } directory;
  return directory.path;
}

Json sampleReport() {
  return Json{{"schemaVersion", 1},
              {"observedAt", "2025-01-15T09:59:00.000Z"},
              {"osName", "Windows 11 Pro"},
              {"osVersion", "23H2"},
              {"osBuild", "22631"},
              {"batteryPercent", 9},
              {"software", {{{"name", "Archiwizator 7"}, {"version", "24.00"}}}},
              {"collectionStatus", {{"software", "ok"}}}};
}

void monitoringState(std::string_view input) {
  const std::string& directory = stateDirectory();
  std::ofstream(directory + "/monitoring.json", std::ios::binary | std::ios::trunc)
      .write(input.data(), static_cast<std::streamsize>(input.size()));
  try {
    copiesAndEncodes(monitoringSummary(), kStoredJsonDepth);
  } catch (const TypeFailure&) {
  }
  Json state;
  try {
    state = readMonitoring(directory);
  } catch (const FileSystemFailure&) {
    return;
  } catch (const FormatFailure&) {
    return;
  } catch (const TypeFailure&) {
    return;
  }
  copiesAndEncodes(state, kStoredJsonDepth);
  // The next observation compares a report with what the state holds.
  try {
    observeDevice(state, sampleReport());
    encodeJson(state);
  } catch (const Failure&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: serverAnswer(input); break;
    case 1: configurationRecord(input); break;
    case 2: monitoringState(input); break;
  }
  return 0;
}
