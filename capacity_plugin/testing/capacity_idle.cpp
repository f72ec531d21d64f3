// Test helper: a process that only waits (argument: milliseconds, default
// 30000) so tests can find it in the process list.
#include <windows.h>

#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  DWORD ms = argc > 1 ? DWORD(::wcstoul(argv[1], nullptr, 10)) : 30000;
  ::Sleep(ms);
  return 0;
}
