// The memory floor of the idle agent: a Win32 program that loads the system
// DLLs the agent needs in its agent modes, makes one HTTPS request (TLS, the
// certificate chain check and the security packages it brings in) and then
// sleeps in 2-second steps, as the agent's loop does between passes.
//
//   bench_agent_memory_floor.exe [--window] https://localhost:PORT/path
//
// With --window it also creates one hidden top-level window first, as the
// host does in every mode: the display driver, its libraries and the system
// fonts come with it.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <string>

namespace {

// What the agent's images import or load in the agent modes, the interface's
// DLLs (GDI+, common controls, themes, OLE automation, WIC) left out.
constexpr const wchar_t* kAgentDlls[] = {
    L"advapi32.dll", L"bcrypt.dll",  L"crypt32.dll", L"dwmapi.dll",   L"gdi32.dll",
    L"iphlpapi.dll", L"ole32.dll",   L"secur32.dll", L"shell32.dll",  L"user32.dll",
    L"version.dll",  L"winhttp.dll", L"ws2_32.dll",
};

bool request(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {};
  wchar_t path[1024] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 1024;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return false;
  HINTERNET session = WinHttpOpen(L"floor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
  HINTERNET call = connection ? WinHttpOpenRequest(connection, L"GET", path, nullptr,
                                                   WINHTTP_NO_REFERER,
                                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
                              : nullptr;
  bool ok = call && WinHttpSendRequest(call, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                       WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
            WinHttpReceiveResponse(call, nullptr);
  DWORD status = 0;
  DWORD size = sizeof status;
  if (ok) {
    ok = WinHttpQueryHeaders(call, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  }
  for (DWORD available = 0; ok && WinHttpQueryDataAvailable(call, &available) && available;) {
    char buffer[4096];
    DWORD read = 0;
    if (!WinHttpReadData(call, buffer, available < sizeof buffer ? available : sizeof buffer,
                         &read) || read == 0)
      break;
  }
  if (call) WinHttpCloseHandle(call);
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);
  std::printf("floor: HTTP %lu\n", static_cast<unsigned long>(status));
  std::fflush(stdout);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (const wchar_t* name : kAgentDlls) {
    if (!LoadLibraryW(name)) std::fprintf(stderr, "floor: cannot load %ls\n", name);
  }
  int next = 1;
  if (next < argc && std::wstring(argv[next]) == L"--window") {
    ++next;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"FloorWindow";
    RegisterClassW(&windowClass);
    if (!CreateWindowExW(0, L"FloorWindow", L"floor", WS_OVERLAPPEDWINDOW, 10, 10, 1280, 720,
                         nullptr, nullptr, windowClass.hInstance, nullptr))
      std::fprintf(stderr, "floor: no window\n");
  }
  if (next < argc && !request(argv[next])) std::fprintf(stderr, "floor: the request failed\n");
  for (;;) Sleep(2000);
}
