// Test helper: a small host that loads the plug-in library, registers it
// with a headless engine and calls the channel "quorvel_capacity" as the
// application does. The test starts it with the limited (linked) token. It
// first starts an elevated child of its own (through its token's linked
// token) that the plug-in must not report, then prints one JSON object:
//   {"pid", "elevated", "childPid", "childElevated", "replies": {method: reply}}
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capacity_plugin/quorvel_capacity_plugin_c_api.h"
#include "capacity_plugin/testing/linked_token.h"
#include "common/json.h"
#include "quorvel/engine/codec_json.h"
#include "quorvel/engine/engine.h"
#include "quorvel/engine/method_channel.h"

namespace {

int Elevation(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return -1;
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  const BOOL ok =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length);
  ::CloseHandle(token);
  return ok ? int(elevation.TokenIsElevated != 0) : -1;
}

// Starts capacity_idle.exe beside this program with the linked token of our own.
PROCESS_INFORMATION StartLinkedChild() {
  PROCESS_INFORMATION info{};
  HANDLE primary = quorvel_capacity::testing::LinkedPrimaryToken();
  if (!primary) return info;
  const std::wstring folder = quorvel_capacity::testing::ExeFolder();
  std::wstring command = L"\"" + folder + L"capacity_idle.exe\" 20000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!::CreateProcessAsUserW(primary, nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &info)) {
    info = {};
  }
  ::CloseHandle(primary);
  return info;
}

quorvel::Json ReplyJson(const quorvel::engine::MethodReply& reply) {
  if (reply.isSuccess()) return {{"kind", "success"}, {"value", quorvel::engine::toJson(reply.value)}};
  if (reply.isError()) return {{"kind", "error"}, {"code", reply.errorCode}};
  return {{"kind", "notImplemented"}};
}

}  // namespace

int wmain() {
  PROCESS_INFORMATION child = StartLinkedChild();
  quorvel::Json out = {{"pid", ::GetCurrentProcessId()},
                       {"elevated", Elevation(::GetCurrentProcess())},
                       {"childPid", child.dwProcessId},
                       {"childElevated", child.hProcess ? Elevation(child.hProcess) : -1}};
  if (child.hProcess) ::Sleep(200);  // let the child show up in the process list
  {
    quorvel::engine::HeadlessEngine headless;
    quorvel::engine::Engine engine = headless.engine();
    QuorvelCapacityPluginCApiRegisterWithRegistrar(engine.registrar("QuorvelCapacityPluginCApi"));
    quorvel::engine::MethodChannel channel(engine.messenger(), "quorvel_capacity");
    const std::vector<std::pair<std::string, quorvel::engine::CodecValue>> calls = {
        {"ackElevatedProcesses", quorvel::engine::CodecList{"windows-token-1-1"}},
        {"readCapacity", quorvel::engine::CodecMap{{"includeStorage", true}}},
        {"readElevatedProcesses", {}},
        {"getPlatformVersion", {}},
        {"ReadCapacity", {}},
    };
    quorvel::Json replies = quorvel::Json::object();
    std::size_t answered = 0;
    for (const auto& [method, arguments] : calls) {
      channel.invokeMethod(method, arguments, [&, name = method](quorvel::engine::MethodReply r) {
        replies[name] = ReplyJson(r);
        ++answered;
      });
    }
    for (int i = 0; i < 200 && answered < calls.size(); ++i) engine.pumpTasks(50);
    out["replies"] = replies;
  }
  if (child.hProcess) {
    ::TerminateProcess(child.hProcess, 0);
    ::WaitForSingleObject(child.hProcess, 5000);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
  }
  const std::string text = out.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}
