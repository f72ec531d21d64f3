// The engine's view on Windows: a child window with an off-screen frame.
//
// A view belongs to one engine and lives on its main thread. It is found
// by engine (the application's renderer only has the engine) through a
// process-wide map, and it is destroyed from a registrar destruction
// callback: that registrar is made before any plug-in's, so at shutdown the
// view goes after the channels and the plug-ins.
//
// Frames are rendered on request into a memory bitmap, independently of
// WM_PAINT: a hidden window gets no WM_PAINT, and the host waits for the
// first frame before it shows its window. A frame is the application's
// painter's: until the application sets one, requests only clear the view
// to its background.
#include <windows.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "quorvel/engine/view_api.h"

namespace {

constexpr UINT kRenderFrame = WM_APP + 0x52;
constexpr wchar_t kViewClass[] = L"QuorvelEngineView";
constexpr wchar_t kParkingClass[] = L"QuorvelEngineViewParking";
constexpr char kViewRegistrarName[] = "quorvel.engine/view";
constexpr COLORREF kBackground = RGB(0xF4, 0xF7, 0xFC);

struct Hook {
  int id;
  QuorvelTopLevelHookFn fn;
  void* userData;
};

struct Callback {
  QuorvelTaskFn fn = nullptr;
  void* userData = nullptr;
  QuorvelReleaseFn release = nullptr;
  void drop() {
    if (release) release(userData);
    *this = {};
  }
};

}  // namespace

struct QuorvelView_ {
  QuorvelEngineRef engine = nullptr;
  HWND parking = nullptr;
  HWND window = nullptr;
  HDC frameDc = nullptr;
  HBITMAP frameBitmap = nullptr;
  HGDIOBJ previousBitmap = nullptr;
  int frameWidth = 0;
  int frameHeight = 0;
  bool framePending = false;
  uint64_t frameCount = 0;
  uint32_t fontGeneration = 0;
  Callback nextFrame;
  QuorvelFramePainterFn painter = nullptr;
  void* painterData = nullptr;
  QuorvelReleaseFn painterRelease = nullptr;
  std::vector<Hook> hooks;
  int nextHookId = 1;
};

namespace {

std::mutex& viewsLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::map<QuorvelEngineRef, QuorvelView_*>& views() {
  static auto* map = new std::map<QuorvelEngineRef, QuorvelView_*>();
  return *map;
}

HINSTANCE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

void releaseFrame(QuorvelView_* view) {
  if (view->frameDc) {
    SelectObject(view->frameDc, view->previousBitmap);
    DeleteDC(view->frameDc);
  }
  if (view->frameBitmap) DeleteObject(view->frameBitmap);
  view->frameDc = nullptr;
  view->frameBitmap = nullptr;
  view->previousBitmap = nullptr;
  view->frameWidth = view->frameHeight = 0;
}

void scheduleFrame(QuorvelView_* view) {
  if (view->framePending || !view->window) return;
  if (PostMessageW(view->window, kRenderFrame, 0, 0)) view->framePending = true;
}

void renderFrame(QuorvelView_* view) {
  view->framePending = false;
  RECT client{};
  GetClientRect(view->window, &client);
  const int width = client.right > 0 ? client.right : 1;
  const int height = client.bottom > 0 ? client.bottom : 1;
  if (!view->painter) {
    // Nothing but the background, which WM_PAINT fills without a frame: a
    // view that never gets content (the agent modes) holds no bitmap.
    releaseFrame(view);
  } else if (!view->frameDc || width != view->frameWidth || height != view->frameHeight) {
    releaseFrame(view);
    HDC screen = GetDC(view->window);
    view->frameDc = CreateCompatibleDC(screen);
    view->frameBitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(view->window, screen);
    if (!view->frameDc || !view->frameBitmap) {
      releaseFrame(view);
      return;
    }
    view->previousBitmap = SelectObject(view->frameDc, view->frameBitmap);
    view->frameWidth = width;
    view->frameHeight = height;
  }
  if (view->frameDc) {
    RECT all{0, 0, width, height};
    HBRUSH background = CreateSolidBrush(kBackground);
    FillRect(view->frameDc, &all, background);
    DeleteObject(background);
    view->painter(view->frameDc, width, height, view->painterData);
  }
  InvalidateRect(view->window, nullptr, FALSE);
  // Without a painter the application has shown nothing yet: the view shows
  // its background, but that is no frame of the application's, and whoever
  // waits for the next frame (the host, to show its window) waits on.
  if (!view->painter) return;
  ++view->frameCount;

  Callback done = std::exchange(view->nextFrame, Callback{});
  if (done.fn) done.fn(done.userData);
  done.drop();
}

LRESULT CALLBACK viewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* view = reinterpret_cast<QuorvelView_*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!view) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case kRenderFrame:
      renderFrame(view);
      return 0;
    case WM_SIZE:
      scheduleFrame(view);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (view->frameDc) {
        BitBlt(dc, 0, 0, view->frameWidth, view->frameHeight, view->frameDc, 0, 0, SRCCOPY);
      } else {
        HBRUSH background = CreateSolidBrush(kBackground);
        FillRect(dc, &paint.rcPaint, background);
        DeleteObject(background);
      }
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void registerClassesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW view{};
    view.lpfnWndProc = &viewProc;
    view.hInstance = thisModule();
    view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    view.lpszClassName = kViewClass;
    RegisterClassW(&view);
    WNDCLASSW parking{};
    parking.lpfnWndProc = &DefWindowProcW;
    parking.hInstance = thisModule();
    parking.lpszClassName = kParkingClass;
    RegisterClassW(&parking);
  });
}

void destroyView(void* userData) {
  auto* view = static_cast<QuorvelView_*>(userData);
  {
    std::lock_guard<std::mutex> guard(viewsLock());
    views().erase(view->engine);
  }
  view->nextFrame.drop();
  if (view->painterRelease) view->painterRelease(view->painterData);
  view->painter = nullptr;
  view->hooks.clear();
  if (view->window) {
    SetWindowLongPtrW(view->window, GWLP_USERDATA, 0);
    DestroyWindow(view->window);
  }
  if (view->parking) DestroyWindow(view->parking);
  releaseFrame(view);
  delete view;
}

QuorvelView_* createView(QuorvelEngineRef engine, int width, int height) {
  registerClassesOnce();
  auto* view = new QuorvelView_();
  view->engine = engine;
  view->parking = CreateWindowExW(0, kParkingClass, L"", WS_POPUP, 0, 0, width, height, nullptr,
                                  nullptr, thisModule(), nullptr);
  if (view->parking) {
    view->window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                   0, width, height, view->parking, nullptr, thisModule(), view);
  }
  if (!view->window) {
    if (view->parking) DestroyWindow(view->parking);
    delete view;
    return nullptr;
  }
  QuorvelRegistrarRef owner = QuorvelEngineGetRegistrar(engine, kViewRegistrarName);
  QuorvelRegistrarAddDestroyCallback(owner, &destroyView, view);
  std::lock_guard<std::mutex> guard(viewsLock());
  views()[engine] = view;
  return view;
}

}  // namespace

extern "C" {

QuorvelViewControllerRef QuorvelViewControllerCreateWithView(int width, int height,
                                                             const QuorvelProjectDesc* project) {
  // The application's calls to the main thread run only once the host's
  // loop runs again, so the view made here is there before any of them.
  QuorvelViewControllerRef vc = QuorvelViewControllerCreate(width, height, project);
  if (vc) createView(QuorvelViewControllerGetEngine(vc), width, height);
  return vc;
}

QuorvelViewRef QuorvelViewControllerGetView(QuorvelViewControllerRef vc) {
  return QuorvelEngineGetView(QuorvelViewControllerGetEngine(vc));
}

QuorvelViewRef QuorvelEngineGetView(QuorvelEngineRef engine) {
  if (!engine) return nullptr;
  std::lock_guard<std::mutex> guard(viewsLock());
  auto it = views().find(engine);
  return it == views().end() ? nullptr : it->second;
}

void* QuorvelViewGetNativeWindow(QuorvelViewRef view) { return view ? view->window : nullptr; }

void QuorvelViewSetNextFrameCallback(QuorvelViewRef view, QuorvelTaskFn callback, void* user_data,
                                     QuorvelReleaseFn release) {
  if (!view) {
    if (release) release(user_data);
    return;
  }
  view->nextFrame.drop();
  view->nextFrame = Callback{callback, user_data, release};
}

void QuorvelViewForceRedraw(QuorvelViewRef view) {
  if (view) scheduleFrame(view);
}

void QuorvelViewReloadSystemFonts(QuorvelViewRef view) {
  if (!view) return;
  ++view->fontGeneration;
  scheduleFrame(view);
}

uint32_t QuorvelViewGetFontGeneration(QuorvelViewRef view) {
  return view ? view->fontGeneration : 0;
}

uint64_t QuorvelViewGetFrameCount(QuorvelViewRef view) { return view ? view->frameCount : 0; }

int QuorvelViewHandleTopLevelMessage(QuorvelViewRef view, void* window, uint32_t message,
                                     uintptr_t wparam, intptr_t lparam, intptr_t* result) {
  if (!view) return 0;
  // A hook may add or remove hooks.
  const std::vector<Hook> hooks = view->hooks;
  for (const Hook& hook : hooks) {
    intptr_t value = 0;
    if (hook.fn(window, message, wparam, lparam, &value, hook.userData)) {
      if (result) *result = value;
      return 1;
    }
  }
  return 0;
}

int QuorvelViewAddTopLevelMessageHook(QuorvelViewRef view, QuorvelTopLevelHookFn hook,
                                      void* user_data) {
  if (!view || !hook) return 0;
  const int id = view->nextHookId++;
  view->hooks.push_back(Hook{id, hook, user_data});
  return id;
}

void QuorvelViewRemoveTopLevelMessageHook(QuorvelViewRef view, int id) {
  if (!view) return;
  for (auto it = view->hooks.begin(); it != view->hooks.end(); ++it) {
    if (it->id == id) {
      view->hooks.erase(it);
      return;
    }
  }
}

void QuorvelViewSetFramePainter(QuorvelViewRef view, QuorvelFramePainterFn painter,
                                void* user_data, QuorvelReleaseFn release) {
  if (!view) {
    if (release) release(user_data);
    return;
  }
  if (view->painterRelease) view->painterRelease(view->painterData);
  view->painter = painter;
  view->painterData = painter ? user_data : nullptr;
  view->painterRelease = painter ? release : nullptr;
  if (!painter && release) release(user_data);
}

uint32_t QuorvelGetDpiForMonitor(void* monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (monitor) {
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
      auto fn = reinterpret_cast<GetDpiForMonitorFn>(
          reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
      UINT x = 0;
      UINT y = 0;
      const bool ok = fn && SUCCEEDED(fn(static_cast<HMONITOR>(monitor), 0 /* effective */, &x, &y));
      FreeLibrary(shcore);
      if (ok && x > 0) return x;
    }
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<uint32_t>(dpi) : 96;
}

}  // extern "C"
