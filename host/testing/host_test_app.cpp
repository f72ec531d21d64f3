// A stand-in application library (data/app.so) for the host's tests and for
// the install tree until the real application exists.
//
// On the application thread it prints its arguments, writes them as a JSON
// list to the file named by QUORVEL_TEST_APP_RECORD (when set), and then
// serves a message-only window titled "quorvel-test-app-<pid>" of class
// "QuorvelTestAppControl": WM_COPYDATA with a UTF-8 method name calls that
// method on "zz.quorvel/window" and returns 1 (success), 2 (error) or
// 3 (not implemented).
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "quorvel/engine/client.h"
#include "quorvel/engine/view.h"

namespace {

using namespace quorvel::engine;

Engine runningEngine;

LRESULT CALLBACK controlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const std::string method(static_cast<const char*>(data->lpData), data->cbData);
    MethodChannel channel(runningEngine.messenger(), "zz.quorvel/window");
    const MethodReply reply = channel.invokeMethodAndWait(method);
    if (reply.isSuccess()) return 1;
    return reply.isNotImplemented() ? 3 : 2;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The application's frames: a plain white page (the host shows its window
// at the first of them).
void paintPage(void* dc, int width, int height, void*) {
  RECT all{0, 0, width, height};
  FillRect(static_cast<HDC>(dc), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void testMain(Engine engine, std::vector<std::string> arguments) {
  runningEngine = engine;
  engine.postTask([engine] {
    const View view = viewOf(engine);
    QuorvelViewSetFramePainter(view.handle(), &paintPage, nullptr, nullptr);
    view.forceRedraw();
  });
  quorvel::Json list = quorvel::Json::array();
  for (const std::string& a : arguments) list.push_back(a);
  const std::string text = quorvel::encodeJson(list);
  std::printf("app: arguments %s\n", text.c_str());
  std::fflush(stdout);
  if (const char* path = std::getenv("QUORVEL_TEST_APP_RECORD"); path && *path) {
    const std::string temporary = std::string(path) + ".tmp";
    { std::ofstream(temporary, std::ios::binary) << text; }
    MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING);
  }

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &controlProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QuorvelTestAppControl";
  RegisterClassW(&windowClass);
  const std::wstring title = L"quorvel-test-app-" + std::to_wstring(GetCurrentProcessId());
  CreateWindowExW(0, windowClass.lpszClassName, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                  nullptr, windowClass.hInstance, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

QUORVEL_APPLICATION_ENTRY(testMain)
