// Time per call of the two event detectors at the agent's sizes and doubled.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/device_events.h"
#include "agent/windows_processes.h"

namespace quorvel {
namespace {

std::string identity(int pid) { return "windows-token-" + std::to_string(pid) + "-133800000000000000"; }

Json processEntry(int pid) {
  return {{"identity", identity(pid)},
          {"path", "C:\\Program Files\\Vendor\\Tool " + std::to_string(pid) + "\\tool.exe"},
          {"startedAt", "2025-01-15T08:00:00.123Z"},
          {"pid", pid}};
}

// args: seen identities, running, captured; `fresh` captured entries are new.
void observeProcesses(benchmark::State& bench, bool fresh) {
  const int seenCount = static_cast<int>(bench.range(0));
  const int running = static_cast<int>(bench.range(1));
  const int captured = static_cast<int>(bench.range(2));
  Json base = {{"elevationSeen", Json::array()}, {"elevationInitialized", true},
               {"queue", Json::array()}, {"history", Json::array()}};
  for (int i = 0; i < seenCount; ++i) base["elevationSeen"].push_back(identity(i));
  Json snapshot = {{"available", true}, {"running", Json::array()}, {"captured", Json::array()},
                   {"overflow", 0}};
  for (int i = 0; i < running; ++i) snapshot["running"].push_back(processEntry(seenCount - 1 - i));
  for (int i = 0; i < captured; ++i) {
    snapshot["captured"].push_back(processEntry(fresh ? seenCount + i : seenCount - 1 - i));
  }
  const FakeClock clock(1736935200000000);
  Json state;
  for (auto _ : bench) {
    bench.PauseTiming();
    state = base;  // the copy and the previous state's release are not timed
    bench.ResumeTiming();
    auto acks = observeAdministratorProcesses(state, snapshot, clock);
    benchmark::DoNotOptimize(acks);
  }
}

void BM_AdministratorProcessesNothingNew(benchmark::State& bench) { observeProcesses(bench, false); }
void BM_AdministratorProcessesAllCapturedNew(benchmark::State& bench) { observeProcesses(bench, true); }
BENCHMARK(BM_AdministratorProcessesNothingNew)
    ->Args({4096, 300, 100})->Args({4096, 600, 200})->Args({8192, 600, 200})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdministratorProcessesAllCapturedNew)
    ->Args({4096, 300, 100})->Args({4096, 600, 200})->Args({8192, 600, 200})
    ->Unit(benchmark::kMicrosecond);

Json softwareList(int count, const char* version) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    list.push_back({{"name", "Application " + std::to_string(i)},
                    {"version", version},
                    {"packageName", "Vendor.Application" + std::to_string(i)},
                    {"publisher", "Vendor"}});
  }
  return list;
}

Json deviceReport(int apps, const char* version, const char* observedAt) {
  return {{"schemaVersion", 1}, {"observedAt", observedAt}, {"osName", "Windows 11 Pro"},
          {"osVersion", "23H2"}, {"osBuild", "22631"}, {"memoryBytes", 17179869184LL},
          {"power", {{"batteryPercent", 80}, {"charging", true}}},
          {"freeMemoryBytes", 8589934592LL},
          {"disks", Json::array({{{"name", "C:\\"}, {"totalBytes", 512000000000LL}, {"freeBytes", 200000000000LL}}})},
          {"software", softwareList(apps, version)},
          {"collectionStatus", {{"software", "ok"}}}};
}

// The stored baseline and the new report both hold `apps` applications;
// `changed` makes every application's version differ.
void observeDeviceBench(benchmark::State& bench, bool changed) {
  const int apps = static_cast<int>(bench.range(0));
  Json base = Json::object();
  observeDevice(base, deviceReport(apps, "1.0", "2025-01-15T10:00:00.000Z"));
  base["queue"] = Json::array();
  const Json report = deviceReport(apps, changed ? "2.0" : "1.0", "2025-01-15T11:00:00.000Z");
  const FakeClock clock(1736935200000000);
  Json state;
  for (auto _ : bench) {
    bench.PauseTiming();
    state = base;
    bench.ResumeTiming();
    observeDevice(state, report, clock);
    benchmark::DoNotOptimize(state);
  }
}

void BM_ObserveDeviceUnchanged(benchmark::State& bench) { observeDeviceBench(bench, false); }
void BM_ObserveDeviceAllUpdated(benchmark::State& bench) { observeDeviceBench(bench, true); }
BENCHMARK(BM_ObserveDeviceUnchanged)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObserveDeviceAllUpdated)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
