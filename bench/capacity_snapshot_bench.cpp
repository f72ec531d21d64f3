// TakeSnapshot per call: a fake machine of 300 processes below a 3-deep
// ancestry (shell, session manager, system), all elevated and of our user
// (every one walks its whole ancestry) or one in ten so; and, on Windows,
// the real process list.
#include <chrono>
#include <cstdio>

#include "capacity_plugin/elevated_process_watcher.h"
#include "capacity_plugin/testing/fake_machines.h"
#ifdef _WIN32
#include "capacity_plugin/process_api_win32.h"
#endif

namespace {

using quorvel_capacity::ElevatedProcessWatcher;
using quorvel_capacity::ProcessApi;

void Measure(const char* what, ProcessApi& api, int iterations) {
  ElevatedProcessWatcher watcher(api);
  std::size_t listed = watcher.TakeSnapshot().running.size();  // installs the hooks
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) listed = watcher.TakeSnapshot().running.size();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double micros = std::chrono::duration<double, std::micro>(elapsed).count() / iterations;
  std::printf("%-44s %8.1f us per call  (%zu processes, %zu listed, %d calls)\n", what, micros,
              api.ReadParentMap().size(), listed, iterations);
}

quorvel_capacity::testing::FakeProcessApi FakeMachine(int elevatedEvery) {
  quorvel_capacity::testing::FakeProcessApi machine;
  machine.processes.clear();
  machine.selfPid = 9000;
  machine.Add(4, u"System", 0).user = "S-1-5-18";
  machine.Add(600, u"C:\\Windows\\System32\\smss.exe", 4).elevated = false;
  machine.Add(700, u"C:\\Windows\\explorer.exe", 600).elevated = false;
  machine.Add(9000, u"C:\\Program Files\\quorvel\\quorvel_app.exe", 700).elevated = false;
  for (int i = 0; i < 296; ++i) {
    machine.Add(10000 + 4 * i, u"C:\\Program Files\\Vendor\\tool.exe", 700).elevated =
        i % elevatedEvery == 0;
  }
  return machine;
}

}  // namespace

int main() {
  auto all = FakeMachine(1);
  Measure("fake, 300 processes, all elevated", all, 2000);
  auto some = FakeMachine(10);
  Measure("fake, 300 processes, one in ten elevated", some, 2000);
#ifdef _WIN32
  Measure("real process list", quorvel_capacity::RealProcessApi(), 200);
  // The floor of a snapshot: reading the list alone, both ways.
  const auto time = [](const char* what, auto&& read) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t n = 0;
    for (int i = 0; i < 200; ++i) n = read();
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() / 200;
    std::printf("%-44s %8.1f us per call  (%zu processes)\n", what, micros, n);
  };
  time("process list alone, NtQuerySystemInformation",
       [] { return quorvel_capacity::ReadProcessListing().parents.size(); });
  time("process list alone, Toolhelp",
       [] { return quorvel_capacity::ReadParentMap().size(); });
#endif
  return 0;
}
