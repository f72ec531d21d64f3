// Time from setState to a painted frame under the Win32 renderer (GDI+),
// for a page with 200 list rows in a 900 x 700 view.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/toolkit_page.h"
#include "common/text.h"
#include "toolkit/win32/renderer.h"

using namespace quorvel;
using namespace quorvel::tk;

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::wstring root = argc > 1 ? toWide(argv[1]) : L".";
  std::wstring dm = root + L"/node_modules/@expo-google-fonts/dm-sans/";
  win32::Fonts fonts({dm + L"400Regular/DMSans_400Regular.ttf", dm + L"500Medium/DMSans_500Medium.ttf"});
  App app(bench::rowsApp(), systemClock(), fonts);
  HWND top = CreateWindowExW(0, L"STATIC", L"quorvel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 900, 700,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(top, SW_SHOW);
  {
    win32::Renderer renderer(top, 900, 700, app, fonts, {});
    renderer.paintNow();
    std::vector<double> ms, build;
    for (int i = 0; i < 60; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      bench::RowsState::current->setState([] { bench::RowsState::current->generation++; });
      app.frame();
      auto t1 = std::chrono::steady_clock::now();
      renderer.paintNow();
      GdiFlush();
      auto t2 = std::chrono::steady_clock::now();
      build.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(build.begin(), build.end());
    std::printf("setState to painted frame, 200 rows, 900x700: median %.2f ms, p90 %.2f ms, min %.2f ms"
                " (of which rebuild + layout: median %.2f ms)\n",
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front(), build[build.size() / 2]);
  }
  DestroyWindow(top);
  {
    // The same rebuild + layout with the headless measurer, for comparison
    // with the native figure (what remains is the platform, not the fonts).
    FakeClock clock;
    ApproximateMeasurer approx;
    App headless(bench::rowsApp(), clock, approx);
    headless.setViewport({900, 700});
    headless.frame();
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      bench::RowsState::current->setState([] { bench::RowsState::current->generation++; });
      headless.frame();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("rebuild + layout with the headless measurer: median %.2f ms\n", ms[ms.size() / 2]);
  }
  CoUninitialize();
  return 0;
}
