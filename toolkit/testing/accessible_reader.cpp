// Reads the widget view's accessible tree from another process, as a screen
// reader does: the first window of the view's class, its client object from
// AccessibleObjectFromWindow, its children from AccessibleChildren. Prints one
// line per child: role, tab, name, tab, value (UTF-8).
//
//   accessible_reader [--wait TEXT] [--seconds N]
//
// --wait: reads again until a line holds TEXT between its tabs ("NAME", or
// "NAME<tab>VALUE"; ASCII letters in any case), at most N seconds (default
// 20); exit code 1 when the view or the text is not found.
#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"

namespace {

using quorvel::asciiLower;
using quorvel::fromWide;

const IID kIidAccessible = __uuidof(IAccessible);

HWND findView() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND top, LPARAM out) -> BOOL {
        HWND view = FindWindowExW(top, nullptr, L"QuorvelWidgetView", nullptr);
        if (!view) {
          // The view may sit one level deeper, in the engine's view window.
          for (HWND c = FindWindowExW(top, nullptr, nullptr, nullptr); c && !view;
               c = FindWindowExW(top, c, nullptr, nullptr))
            view = FindWindowExW(c, nullptr, L"QuorvelWidgetView", nullptr);
        }
        if (!view) return TRUE;
        *reinterpret_cast<HWND*>(out) = view;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string text(HRESULT hr, BSTR b) {
  std::string s = SUCCEEDED(hr) && b ? fromWide(std::wstring(b, SysStringLen(b))) : std::string();
  if (b) SysFreeString(b);
  return s;
}

const char* roleName(long role) {
  switch (role) {
    case ROLE_SYSTEM_STATICTEXT: return "text";
    case ROLE_SYSTEM_GRAPHIC: return "graphic";
    case ROLE_SYSTEM_PUSHBUTTON: return "button";
    case ROLE_SYSTEM_TEXT: return "field";
    case ROLE_SYSTEM_CLIENT: return "client";
    default: return "other";
  }
}

// The children's lines; empty when the view cannot be read.
std::vector<std::string> read(HWND view, HRESULT& failure) {
  std::vector<std::string> lines;
  IAccessible* root = nullptr;
  failure = AccessibleObjectFromWindow(view, OBJID_CLIENT, kIidAccessible, reinterpret_cast<void**>(&root));
  if (FAILED(failure) || !root) return lines;
  LONG count = 0;
  root->get_accChildCount(&count);
  std::vector<VARIANT> kids(static_cast<std::size_t>(count > 0 ? count : 1));
  LONG got = 0;
  failure = AccessibleChildren(root, 0, count, kids.data(), &got);
  for (LONG i = 0; i < got; ++i) {
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    IAccessible* a = nullptr;
    if (kids[i].vt == VT_DISPATCH && kids[i].pdispVal)
      kids[i].pdispVal->QueryInterface(kIidAccessible, reinterpret_cast<void**>(&a));
    VariantClear(&kids[i]);
    if (!a) {
      lines.push_back("none\t\t");
      continue;
    }
    BSTR name = nullptr, value = nullptr;
    HRESULT hn = a->get_accName(self, &name);
    HRESULT hv = a->get_accValue(self, &value);
    VARIANT role;
    VariantInit(&role);
    a->get_accRole(self, &role);
    lines.push_back(std::string(roleName(role.vt == VT_I4 ? role.lVal : -1)) + "\t" + text(hn, name) + "\t" +
                    text(hv, value));
    a->Release();
  }
  root->Release();
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wait;
  int seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--wait") wait = argv[i + 1];
    if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DWORD end = GetTickCount() + DWORD(seconds) * 1000;
  std::vector<std::string> lines;
  HRESULT failure = S_OK;
  bool found = false;
  do {
    if (HWND view = findView()) {
      lines = read(view, failure);
      found = wait.empty() && !lines.empty();
      for (auto& l : lines)
        if (!wait.empty() && asciiLower(l + "\t").find(asciiLower("\t" + wait + "\t")) != std::string::npos)
          found = true;
    }
    if (!found) Sleep(200);
  } while (!found && GetTickCount() < end);
  for (auto& l : lines) std::printf("%s\n", l.c_str());
  if (!found) std::printf("not found (last result 0x%08lx)\n", static_cast<unsigned long>(failure));
  CoUninitialize();
  return found ? 0 : 1;
}
