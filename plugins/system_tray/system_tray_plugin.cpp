#include "system_tray/system_tray_plugin.h"

#include <shellapi.h>

#include <cwchar>

#include "common/text.h"
#include "system_tray/system_tray_channel.h"

namespace quorvel_system_tray {

using quorvel::engine::CodecList;
using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodResult;

namespace {

constexpr wchar_t kWindowClass[] = L"QuorvelSystemTrayWindow";

HINSTANCE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

const CodecValue* member(const CodecValue& arguments, const char* name) {
  return arguments.isMap() ? arguments.find(name) : nullptr;
}

const std::string* text(const CodecValue& arguments, const char* name) {
  const CodecValue* value = member(arguments, name);
  return value ? value->getIf<std::string>() : nullptr;
}

// The shell keeps at most 127 units of a tooltip; never cut a surrogate pair.
void copyToolTip(wchar_t (&target)[128], const std::wstring& tip) {
  std::size_t length = tip.size() < 127 ? tip.size() : 127;
  if (length < tip.size() && length > 0 && tip[length - 1] >= 0xD800 && tip[length - 1] < 0xDC00)
    --length;
  std::wmemcpy(target, tip.data(), length);
  target[length] = L'\0';
}

// A menu from the "items" list, or null when an item is malformed.
HMENU buildMenu(const CodecValue& arguments, std::string& problem) {
  const CodecValue* items = member(arguments, "items");
  if (!items || !items->isList()) {
    problem = "expected {\"items\": [...]}";
    return nullptr;
  }
  HMENU menu = CreatePopupMenu();
  if (!menu) {
    problem = "no menu";
    return nullptr;
  }
  for (const CodecValue& item : items->asList()) {
    const CodecValue* id = member(item, "id");
    const std::string* type = text(item, "type");
    const std::string* label = text(item, "label");
    const CodecValue* disabled = member(item, "disabled");
    const bool separator = type && *type == "separator";
    bool ok = id && id->isInteger() && id->asInteger() >= 1 && id->asInteger() <= 0xFFFF &&
              (separator || label) && (!disabled || disabled->isBool());
    if (ok) {
      if (separator) {
        ok = AppendMenuW(menu, MF_SEPARATOR, static_cast<UINT_PTR>(id->asInteger()), nullptr);
      } else {
        const UINT flags = MF_STRING | (disabled && disabled->asBool() ? MF_GRAYED : 0u);
        ok = AppendMenuW(menu, flags, static_cast<UINT_PTR>(id->asInteger()),
                         quorvel::toWide(*label).c_str());
      }
    }
    if (!ok) {
      DestroyMenu(menu);
      problem = "expected items {\"id\": 1..65535, \"label\": text, \"type\": text}";
      return nullptr;
    }
  }
  return menu;
}

}  // namespace

SystemTrayPlugin::SystemTrayPlugin(quorvel::engine::Messenger messenger)
    : messenger_(messenger), taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &SystemTrayPlugin::windowProc;
  windowClass.hInstance = thisModule();
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // already registered by an earlier instance: fine
  // A hidden top-level window, not a message-only one: the context menu
  // needs a window that can take the foreground to close when the user
  // clicks elsewhere.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, thisModule(), this);
}

SystemTrayPlugin::~SystemTrayPlugin() {
  if (added_) notify(NIM_DELETE, 0);
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (icon_) DestroyIcon(icon_);
  if (menu_) DestroyMenu(menu_);
}

SystemTrayPlugin* SystemTrayPlugin::registerWith(quorvel::engine::PluginRegistrar& registrar) {
  auto plugin = std::make_unique<SystemTrayPlugin>(registrar.messenger());
  SystemTrayPlugin* raw = plugin.get();
  quorvel::engine::MethodChannel channel(registrar.messenger(), kChannelName);
  // The registrar destroys the plug-in only after the handlers are released.
  channel.setMethodCallHandler(
      [raw](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        raw->handle(call, std::move(result));
      });
  registrar.addPlugin(std::move(plugin));
  return raw;
}

bool SystemTrayPlugin::notify(DWORD action, UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_;
  copyToolTip(data.szTip, toolTip_);
  return Shell_NotifyIconW(action, &data) != FALSE;
}

void SystemTrayPlugin::handle(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method;
  if (!window_ && method != "destroy") {
    result->error("shell_failure", "the tray window could not be created");
    return;
  }
  if (method == "setIcon") {
    const std::string* path = text(call.arguments, "path");
    const CodecValue* size = member(call.arguments, "iconSize");
    if (!path || (size && !size->isInteger())) {
      result->error("invalid_arguments", "expected {\"path\": text, \"iconSize\": integer}");
      return;
    }
    // The size is in logical pixels; the shell draws the icon at the system's DPI.
    int pixels = size ? static_cast<int>(size->asInteger()) : 0;
    if (pixels <= 0 || pixels > 256) {
      pixels = GetSystemMetrics(SM_CXSMICON);
    } else {
      pixels = MulDiv(pixels, static_cast<int>(GetDpiForSystem()), USER_DEFAULT_SCREEN_DPI);
    }
    auto* icon = static_cast<HICON>(LoadImageW(nullptr, quorvel::toWide(*path).c_str(),
                                               IMAGE_ICON, pixels, pixels, LR_LOADFROMFILE));
    if (!icon) {
      result->error("icon_not_loaded", "cannot load the icon " + *path);
      return;
    }
    HICON previous = icon_;
    icon_ = icon;
    const UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    const bool shown = added_ ? notify(NIM_MODIFY, flags) : notify(NIM_ADD, flags);
    if (!shown) {
      icon_ = previous;
      DestroyIcon(icon);
      result->error("shell_failure", "the shell did not take the icon");
      return;
    }
    added_ = true;
    if (previous) DestroyIcon(previous);
    result->success();
  } else if (method == "setToolTip") {
    const std::string* tip = text(call.arguments, "toolTip");
    if (!tip) {
      result->error("invalid_arguments", "expected {\"toolTip\": text}");
      return;
    }
    toolTip_ = quorvel::toWide(*tip);
    if (added_ && !notify(NIM_MODIFY, NIF_TIP)) {
      result->error("shell_failure", "the shell did not take the tooltip");
      return;
    }
    result->success();
  } else if (method == "setContextMenu") {
    std::string problem;
    HMENU menu = buildMenu(call.arguments, problem);
    if (!menu) {
      result->error("invalid_arguments", problem);
      return;
    }
    if (menu_) DestroyMenu(menu_);
    menu_ = menu;
    result->success();
  } else if (method == "popUpContextMenu") {
    // The menu runs its own modal loop: open it after the answer, from the
    // window's queue, so the call does not wait for the user.
    result->success();
    PostMessageW(window_, kPopUpMessage, 0, 0);
  } else if (method == "destroy") {
    if (added_) notify(NIM_DELETE, 0);
    added_ = false;
    result->success();
  } else {
    result->notImplemented();
  }
}

void SystemTrayPlugin::sendEvent(const char* method, CodecValue arguments) {
  quorvel::engine::MethodChannel(messenger_, kEventChannelName)
      .invokeMethod(method, std::move(arguments));
}

void SystemTrayPlugin::popUp() {
  if (!menu_) return;
  POINT at{};
  GetCursorPos(&at);
  // Only the hidden window takes the foreground, so that the menu closes on
  // a click elsewhere; the application's own window is left as it is.
  SetForegroundWindow(window_);
  TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT SystemTrayPlugin::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kIconMessage) {
    switch (LOWORD(lParam)) {
      case WM_LBUTTONDOWN:
        sendEvent("mouseDown");
        break;
      case WM_LBUTTONUP:
        sendEvent("mouseUp");
        break;
      case WM_RBUTTONDOWN:
        sendEvent("rightMouseDown");
        break;
      case WM_RBUTTONUP:
        sendEvent("rightMouseUp");
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    sendEvent("menuItemClick", CodecMap{{"id", static_cast<int>(LOWORD(wParam))}});
    return 0;
  }
  if (message == kPopUpMessage) {
    popUp();
    return 0;
  }
  if (taskbarCreated_ != 0 && message == taskbarCreated_) {
    // A restarted shell has forgotten the icon.
    if (added_) added_ = notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK SystemTrayPlugin::windowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SystemTrayPlugin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || self->window_ != window) return DefWindowProcW(window, message, wParam, lParam);
  return self->onMessage(message, wParam, lParam);
}

}  // namespace quorvel_system_tray
