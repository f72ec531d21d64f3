#include "toolkit/win32/engine_view.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/time.h"
#include "quorvel/engine/view.h"
#include "toolkit/win32/renderer.h"

namespace quorvel::tk::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 0x51564557;  // the view window's subclass

std::wstring programFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return L".";
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      auto slash = path.find_last_of(L"\\/");
      return slash == std::wstring::npos ? L"." : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Every font file of assets\fonts, in name order.
std::vector<std::wstring> fontFiles(const std::wstring& assetRoot) {
  const std::wstring folder = assetRoot + L"\\assets\\fonts\\";
  std::vector<std::wstring> files;
  for (const wchar_t* pattern : {L"*.ttf", L"*.otf"}) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The tree in one view; owned by the view's frame painter, so it goes when
// the view goes (before the view's window).
class EngineView {
 public:
  EngineView(engine::Engine engine, engine::View view, HWND window, std::wstring assetRoot)
      : engine_(engine), view_(view), window_(window), assetRoot_(std::move(assetRoot)) {}

  ~EngineView() {
    if (hookId_) QuorvelViewRemoveTopLevelMessageHook(view_.handle(), hookId_);
    if (subclassed_) RemoveWindowSubclass(window_, &EngineView::viewProc, kSubclassId);
    renderer_.reset();
    app_.reset();
    fonts_.reset();
  }
  EngineView(const EngineView&) = delete;
  EngineView& operator=(const EngineView&) = delete;

  void start(WidgetPtr root, const std::function<void(App&, Renderer&)>& onStarted) {
    const std::vector<std::wstring> files = fontFiles(assetRoot_);
    if (files.empty()) std::fprintf(stderr, "quorvel: no font files in the asset folder\n");
    fonts_ = std::make_unique<Fonts>(files);
    fontGeneration_ = view_.fontGeneration();
    app_ = std::make_unique<App>(std::move(root), systemClock(), *fonts_);

    RendererOptions options;
    options.assetRoot = assetRoot_;
    options.onFirstFrame = [view = view_] { view.forceRedraw(); };
    options.dpi = [](HWND hwnd) -> unsigned {
      return engine::monitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
    };
    options.pollLifecycle = false;
    RECT client{};
    GetClientRect(window_, &client);
    renderer_ = std::make_unique<Renderer>(window_, client.right, client.bottom, *app_, *fonts_,
                                           std::move(options));
    subclassed_ = SetWindowSubclass(window_, &EngineView::viewProc, kSubclassId,
                                    reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    hookId_ = QuorvelViewAddTopLevelMessageHook(view_.handle(), &EngineView::topLevelHook, this);
    if (onStarted) onStarted(*app_, *renderer_);
    // The view's own frames show the tree's frame too (the first of them
    // shows the host's window).
    view_.forceRedraw();
  }

  static void paintFrame(void* dc, int width, int height, void* data) {
    auto* self = static_cast<EngineView*>(data);
    self->checkFonts();
    if (self->renderer_) self->renderer_->copyFrame(static_cast<HDC>(dc), width, height);
  }

  static void release(void* data) { delete static_cast<EngineView*>(data); }

 private:
  // WM_FONTCHANGE reaches the view as a new font generation and a frame.
  void checkFonts() {
    const std::uint32_t generation = view_.fontGeneration();
    if (generation == fontGeneration_ || !fonts_ || !renderer_) return;
    fontGeneration_ = generation;
    fonts_->reload();
    renderer_->fontsChanged();
  }

  // The window's state settles after the message: read it afterwards.
  void later(void (EngineView::*step)()) {
    engine_.postTask([this, alive = std::weak_ptr<int>(alive_), step] {
      if (alive.lock()) (this->*step)();
    });
  }
  void refreshLifecycle() {
    if (renderer_) renderer_->refreshLifecycle();
  }
  void refreshSize() {
    RECT client{};
    GetClientRect(window_, &client);
    if (renderer_) renderer_->resize(client.right, client.bottom);
  }

  static int topLevelHook(void*, std::uint32_t message, std::uintptr_t, std::intptr_t, std::intptr_t*,
                          void* data) {
    auto* self = static_cast<EngineView*>(data);
    switch (message) {
      case WM_SHOWWINDOW:
      case WM_ACTIVATE:
      case WM_ACTIVATEAPP:
      case WM_SIZE:
      case WM_WINDOWPOSCHANGED:
        self->later(&EngineView::refreshLifecycle);
        break;
      case WM_DPICHANGED:
        // The host moves the window to the suggested rect; the scale may
        // change with an unchanged size.
        self->later(&EngineView::refreshSize);
        break;
      default:
        break;
    }
    return 0;  // the host goes on with the message
  }

  static LRESULT CALLBACK viewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR data) {
    auto* self = reinterpret_cast<EngineView*>(data);
    switch (message) {
      case WM_SIZE:
        if (self->renderer_) self->renderer_->resize(LOWORD(lparam), HIWORD(lparam));
        break;  // the view renders its frame at the new size
      case WM_SETFOCUS:
        // The host gives the keyboard to the view at activation; the tree
        // passes it on to the field that had it.
        if (self->renderer_ && self->renderer_->hwnd()) {
          SetFocus(self->renderer_->hwnd());
          return 0;
        }
        break;
      case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &EngineView::viewProc, kSubclassId);
        self->subclassed_ = false;
        break;
      default:
        break;
    }
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }

  engine::Engine engine_;
  engine::View view_;
  HWND window_;
  std::wstring assetRoot_;
  std::unique_ptr<Fonts> fonts_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Renderer> renderer_;
  std::uint32_t fontGeneration_ = 0;
  int hookId_ = 0;
  bool subclassed_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

void startOnMainThread(engine::Engine engine, const std::function<WidgetPtr()>& makeRoot,
                       const EngineViewOptions& options) {
  const engine::View view = engine::viewOf(engine);
  HWND window = view ? static_cast<HWND>(view.nativeWindow()) : nullptr;
  if (!window) {
    std::fprintf(stderr, "quorvel: the engine has no view; the interface is not shown\n");
    return;
  }
  WidgetPtr root = makeRoot();
  if (!root) return;
  auto* shown = new EngineView(engine, view, window,
                               options.assetRoot.empty() ? programFolder() + L"\\data\\app_assets"
                                                         : options.assetRoot);
  shown->start(std::move(root), options.onStarted);
  // From here the view owns it (and releases it at shutdown, or when
  // another painter takes its place). The view's frames are the tree's from
  // the first: the redraws start() asked for come after this.
  QuorvelViewSetFramePainter(view.handle(), &EngineView::paintFrame, shown, &EngineView::release);
}

}  // namespace

bool runOnEngineView(engine::Engine engine, std::function<WidgetPtr()> makeRoot, EngineViewOptions options) {
  if (!engine || !makeRoot) return false;
  return engine.postTask([engine, makeRoot = std::move(makeRoot), options = std::move(options)] {
    startOnMainThread(engine, makeRoot, options);
  });
}

bool postToMainThread(engine::Engine engine, std::function<void()> task) {
  return engine && engine.postTask(std::move(task));
}

std::function<void(std::function<void()>)> mainThreadPoster(engine::Engine engine) {
  return [engine](std::function<void()> task) { postToMainThread(engine, std::move(task)); };
}

}  // namespace quorvel::tk::win32
