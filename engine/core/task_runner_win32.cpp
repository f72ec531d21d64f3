#include <windows.h>

#include <mutex>
#include <utility>

#include "task_runner.h"

namespace quorvel::engine::core {

namespace {
constexpr UINT kRunTasks = WM_APP + 0x51;
constexpr wchar_t kClassName[] = L"QuorvelEngineTasks";

LRESULT CALLBACK taskWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    if (auto* runner = reinterpret_cast<TaskRunner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      runner->runPending();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HINSTANCE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&taskWindowProc), &module);
  return module;
}

void registerClassOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &taskWindowProc;
    wc.hInstance = thisModule();
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);
  });
}
}  // namespace

// A message-only window of the main thread: a posted message to it is
// dispatched by whatever message loop that thread runs (the host's,
// a modal dialog's, or pump()).
struct TaskRunner::Platform {
  HWND window = nullptr;
};

TaskRunner::TaskRunner() : platform_(std::make_unique<Platform>()) {
  registerClassOnce();
  platform_->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      thisModule(), nullptr);
  if (platform_->window) {
    SetWindowLongPtrW(platform_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
}

TaskRunner::~TaskRunner() { platformClose(); }

// On the main thread: a window can only be destroyed by its own thread, and
// the runner itself may be released later on another one.
void TaskRunner::platformClose() {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    std::swap(window, platform_->window);
  }
  if (window) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

void TaskRunner::wake() {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    window = platform_->window;
  }
  if (!window || !PostMessageW(window, kRunTasks, 0, 0)) {
    // Without a window (or a full message queue) the next pump still finds
    // the task; let it try again then.
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
  }
}

std::size_t TaskRunner::platformPump(std::uint32_t timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::size_t ran = 0;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Not ours to take: leave it for the loop that waits for it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return ran + runPending();
      }
      if (msg.hwnd == platform_->window && msg.message == kRunTasks) {
        ran += runPending();
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    ran += runPending();
    if (ran > 0) return ran;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return 0;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

}  // namespace quorvel::engine::core
