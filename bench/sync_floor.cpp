// The floor of one synchronisation under the platform: a Win32 program that
// makes the given HTTPS requests one after the other through WinHTTP, with
// the options the agent's client sets (one session, default proxy settings,
// redirects off, the same time-outs), and prints when each step ended,
// counted from the process's creation.
//
//   bench_sync_floor.exe [--root-first] [REQUESTS]
//
// REQUESTS holds the requests in turn, each as a line "METHOD URL LENGTH",
// its header lines "Name: value", an empty line, LENGTH bytes of body and a
// line break. Without it the program only starts and exits. --root-first
// opens the system's root certificate store and checks the chain of one of
// its certificates before the first request, and reports what that costs.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Request {
  std::wstring method;
  std::wstring url;
  std::wstring headers;
  std::string body;
};

ULONGLONG filetimeUnits(const FILETIME& t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Milliseconds since the process was created.
double sinceStart() {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimePreciseAsFileTime(&now);
  return static_cast<double>(filetimeUnits(now) - filetimeUnits(created)) / 10000.0;
}

void report(const char* step, const std::string& detail = {}) {
  std::printf("%-10s %8.1f ms%s%s\n", step, sinceStart(), detail.empty() ? "" : "  ",
              detail.c_str());
  std::fflush(stdout);
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::vector<Request> readRequests(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Request> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream head(line);
    std::string method, url;
    std::size_t length = 0;
    head >> method >> url >> length;
    Request r{widen(method), widen(url), {}, {}};
    while (std::getline(in, line) && !line.empty()) r.headers += widen(line) + L"\r\n";
    r.body.resize(length);
    in.read(r.body.data(), static_cast<std::streamsize>(length));
    std::getline(in, line);
    out.push_back(std::move(r));
  }
  return out;
}

// One exchange as the agent's client makes it; the status, or 0.
DWORD exchange(HINTERNET session, const Request& r) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(r.url.c_str(), 0, 0, &parts)) return 0;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  DWORD status = 0;
  HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  HINTERNET call = connection ? WinHttpOpenRequest(connection, r.method.c_str(), path.c_str(),
                                                   nullptr, WINHTTP_NO_REFERER,
                                                   WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   WINHTTP_FLAG_SECURE)
                              : nullptr;
  if (call) {
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(call, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(call, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    WinHttpSetTimeouts(call, 0, 30000, 30000, 30000);
    DWORD receive = 30000;
    WinHttpSetOption(call, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof receive);
    const DWORD length = static_cast<DWORD>(r.body.size());
    DWORD size = sizeof status;
    if (WinHttpSendRequest(call, r.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : r.headers.c_str(),
                           r.headers.empty() ? 0 : static_cast<DWORD>(-1L),
                           length ? const_cast<char*>(r.body.data()) : WINHTTP_NO_REQUEST_DATA,
                           length, length, 0) &&
        WinHttpReceiveResponse(call, nullptr) &&
        WinHttpQueryHeaders(call, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      std::string body;
      for (DWORD available = 0; WinHttpQueryDataAvailable(call, &available) && available;) {
        const std::size_t at = body.size();
        body.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(call, body.data() + at, available, &read) || read == 0) break;
        body.resize(at + read);
      }
    }
    WinHttpCloseHandle(call);
  }
  if (connection) WinHttpCloseHandle(connection);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  report("main");
  int next = 1;
  bool rootFirst = false;
  if (next < argc && std::wstring(argv[next]) == L"--root-first") {
    rootFirst = true;
    ++next;
  }
  if (next >= argc) {
    report("exit");
    return 0;
  }
  const std::vector<Request> requests = readRequests(argv[next]);
  if (rootFirst) {
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                    CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG,
                                    L"Root");
    report("root");
    PCCERT_CONTEXT first = root ? CertEnumCertificatesInStore(root, nullptr) : nullptr;
    if (first) {
      CERT_CHAIN_PARA para{};
      para.cbSize = sizeof para;
      PCCERT_CHAIN_CONTEXT chain = nullptr;
      if (CertGetCertificateChain(nullptr, first, nullptr, nullptr, &para,
                                  CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain))
        CertFreeCertificateChain(chain);
      CertFreeCertificateContext(first);
    }
    if (root) CertCloseStore(root, 0);
    report("chain");
  }
  HINTERNET session = WinHttpOpen(L"quorvel-floor", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  report("session");
  int failed = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const DWORD status = exchange(session, requests[i]);
    if (status < 200 || status > 299) ++failed;
    report("answer", std::to_string(i + 1) + " HTTP " + std::to_string(status));
  }
  if (session) WinHttpCloseHandle(session);
  report("exit");
  return failed == 0 ? 0 : 1;
}
