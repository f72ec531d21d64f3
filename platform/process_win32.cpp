#include <windows.h>

#include <atomic>
#include <memory>

#include "common/errors.h"
#include "common/text.h"
#include "platform/process.h"

namespace quorvel {
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return sa;
}

// An inbound pipe whose server end we read with overlapped I/O and whose
// client end (inheritable) the child writes to. Anonymous pipes cannot be
// read overlapped, hence a uniquely named one.
bool makeOutputPipe(Handle& readEnd, Handle& writeEnd) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\quorvel-run-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter++) + L"-" +
                            std::to_wstring(GetTickCount64());
  readEnd = Handle(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
      nullptr));
  if (!readEnd) return false;
  SECURITY_ATTRIBUTES sa = inheritable();
  writeEnd = Handle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(writeEnd);
}

// Only the given handles reach the child, so a child started at the same
// time on another thread never holds our pipe open.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialised_ = true;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      list_ = list;
    }
  }
  ~InheritList() {
    if (initialised_) {
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()));
    }
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  bool initialised_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Started {
  Handle process;
};

Started start(const std::string& program, const std::vector<std::string>& arguments,
              DWORD flags, const STARTUPINFOW* startup, bool inherit,
              const std::wstring* workingDirectory) {
  if (program.empty()) throw ProcessStartFailure(program, ERROR_FILE_NOT_FOUND);
  const std::wstring path = toWide(program);
  std::wstring line = toWide(windowsCommandLine(program, arguments));
  STARTUPINFOW plain{};
  plain.cb = sizeof plain;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, inherit ? TRUE : FALSE,
                      flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      workingDirectory ? workingDirectory->c_str() : nullptr,
                      const_cast<STARTUPINFOW*>(startup ? startup : &plain), &pi)) {
    throw ProcessStartFailure(program, GetLastError());
  }
  CloseHandle(pi.hThread);
  return Started{Handle(pi.hProcess)};
}

// One stream of the child, read with overlapped I/O into `sink` (or dropped).
struct Reader {
  Handle pipe;
  Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  std::string* sink = nullptr;
  bool open = true;
  bool pending = false;
  char buffer[65536];

  // Starts the next read unless the stream ended.
  void next() {
    while (open && !pending) {
      overlapped = OVERLAPPED{};
      overlapped.hEvent = event.get();
      if (ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &overlapped) ||
          GetLastError() == ERROR_IO_PENDING) {
        pending = true;
      } else {
        open = false;  // broken pipe: the writer is gone
      }
    }
  }

  // After the event fired: takes the completed read.
  void complete() {
    DWORD n = 0;
    pending = false;
    if (GetOverlappedResult(pipe.get(), &overlapped, &n, FALSE)) {
      if (sink) sink->append(buffer, n);
    } else {
      open = false;
    }
  }

  void cancel() {
    if (pending) {
      CancelIoEx(pipe.get(), &overlapped);
      DWORD n = 0;
      GetOverlappedResult(pipe.get(), &overlapped, &n, TRUE);
      pending = false;
    }
    open = false;
  }
};

}  // namespace

CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit) {
  Reader out, err;
  Handle outWrite, errWrite;
  if (!makeOutputPipe(out.pipe, outWrite) || !makeOutputPipe(err.pipe, errWrite) || !out.event ||
      !err.event) {
    throw ProcessStartFailure(program, GetLastError());
  }
  SECURITY_ATTRIBUTES sa = inheritable();
  Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr));
  if (!input) throw ProcessStartFailure(program, GetLastError());

  InheritList inherit({input.get(), outWrite.get(), errWrite.get()});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input.get();
  si.StartupInfo.hStdOutput = outWrite.get();
  si.StartupInfo.hStdError = errWrite.get();
  si.lpAttributeList = inherit.list();
  DWORD flags = CREATE_NO_WINDOW;
  if (si.lpAttributeList) flags |= EXTENDED_STARTUPINFO_PRESENT;
  else si.StartupInfo.cb = sizeof si.StartupInfo;
  Started child = start(program, arguments, flags, &si.StartupInfo, true, nullptr);
  // Our copies of the child's ends go, so the pipes end when the child does.
  outWrite.reset();
  errWrite.reset();
  input.reset();

  std::string output;
  out.sink = &output;
  out.next();
  err.next();
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  bool exited = false;
  for (;;) {
    HANDLE waits[3];
    Reader* owners[3] = {};
    DWORD count = 0;
    if (!exited) waits[count++] = child.process.get();
    for (Reader* r : {&out, &err}) {
      if (r->pending) {
        owners[count] = r;
        waits[count++] = r->event.get();
      }
    }
    if (count == 0) break;
    DWORD timeout = INFINITE;
    if (!exited) {
      const ULONGLONG now = GetTickCount64();
      timeout = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    const DWORD r = WaitForMultipleObjects(count, waits, FALSE, timeout);
    if (r == WAIT_TIMEOUT) {
      TerminateProcess(child.process.get(), 1);
      WaitForSingleObject(child.process.get(), 5000);
      out.cancel();
      err.cancel();
      CapturedRun run;
      run.timedOut = true;
      return run;
    }
    if (r >= WAIT_OBJECT_0 + count) {
      const DWORD code = GetLastError();
      TerminateProcess(child.process.get(), 1);
      out.cancel();
      err.cancel();
      throw Failure("waiting for " + program + " failed: " + std::to_string(code));
    }
    const DWORD index = r - WAIT_OBJECT_0;
    if (!owners[index]) {
      exited = true;
      continue;
    }
    owners[index]->complete();
    owners[index]->next();
  }
  if (!exited) WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  CapturedRun run;
  run.exitCode = static_cast<int>(code);
  run.output = std::move(output);
  return run;
}

int runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  Started child = start(program, arguments, CREATE_NO_WINDOW, nullptr, false, nullptr);
  WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  return static_cast<int>(code);
}

void startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory) {
  const std::wstring folder = toWide(workingDirectory);
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  try {
    // Out of our job too, so that closing it does not end the agent.
    start(program, arguments, flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, false, &folder);
  } catch (const ProcessStartFailure& e) {
    if (e.code != ERROR_ACCESS_DENIED) throw;
    start(program, arguments, flags, nullptr, false, &folder);
  }
}

std::string systemPowerShellPath() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return fromWide(std::wstring_view(buffer, n)) + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

namespace {

std::string modulePath(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // Links resolved: the final path of the file itself.
  Handle file(CreateFileW(buffer.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file) {
    std::wstring final(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(file.get(), final.data(),
                                              static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (n > 0 && n < final.size()) {
      final.resize(n);
      if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) final = L"\\\\" + final.substr(8);
      else if (final.rfind(L"\\\\?\\", 0) == 0) final = final.substr(4);
      buffer = final;
    }
  }
  return fromWide(buffer);
}

}  // namespace

std::string runningExecutablePath() { return modulePath(nullptr); }

bool processRunning(std::uint32_t pid) {
  const Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::string currentModuleDirectory() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&currentModuleDirectory), &module);
  const std::string path = modulePath(module);
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace quorvel
