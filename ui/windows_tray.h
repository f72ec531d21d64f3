// The notification-area icon of the window process and its context menu:
// show and hide the window, synchronise now, end the window process.
//
// The tray reaches the outside through TrayServices: the system-tray
// component, the window channel "zz.quorvel/window", a synchronisation run
// away from the UI thread, and the process exit. The engine binding fills
// them in (plugins/system_tray/system_tray_client.h); tests give fakes.
//
// Threads: everything here runs on the UI (main) thread, and every
// completion (`Done`) arrives there, except initializeAndWait, which is for
// a non-main thread.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::ui {

inline constexpr char kTrayIconAsset[] = "assets/brand/quorvel.ico";
inline constexpr char kTrayToolTip[] = "quorvel — monitoring urządzenia";
inline constexpr char kWindowChannel[] = "zz.quorvel/window";

// The end of an asynchronous step: null when it succeeded.
using Done = std::function<void(std::exception_ptr failure)>;

struct TrayMenuItem {
  std::string key;  // empty for a separator
  std::string label;
  bool separator = false;
  bool enabled = true;
  int id = 0;  // given by the component when the menu is set
};

// The context menu in its order, without identifiers.
std::vector<TrayMenuItem> trayMenuItems();

struct TrayIconOptions {
  bool isTemplate = false;
  std::string position = "left";
  int size = 18;
};

enum class TrayEventKind {
  primaryDown,
  primaryUp,
  secondaryDown,
  secondaryUp,
  menuItemChosen,
  other,
};

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::other;
  int itemId = 0;  // menuItemChosen only
};

class TrayListener {
 public:
  virtual ~TrayListener() = default;
  virtual void onTrayEvent(const TrayEvent& event) = 0;
};

// The system-tray component: one icon with its tooltip and context menu.
class TrayComponent {
 public:
  virtual ~TrayComponent() = default;
  virtual void setIcon(const std::string& path, const TrayIconOptions& options, Done done) = 0;
  virtual void setToolTip(const std::string& text, Done done) = 0;
  // Gives every item of `items` an identifier of its own (before anything
  // else, so they are there when `done` runs), then sets the menu.
  virtual void setContextMenu(std::vector<TrayMenuItem>& items, Done done) = 0;
  // Icon events reach `listener` from now on (a later call replaces it).
  virtual void addListener(TrayListener* listener) = 0;
  // Without bringing the application to the front.
  virtual void popUpContextMenu(Done done) = 0;
  // Removes the icon.
  virtual void destroy(Done done) = 0;
};

struct TrayServices {
  TrayComponent* component = nullptr;
  // Invokes a method of the window channel without arguments.
  std::function<void(const std::string& method, Done done)> invokeWindow;
  // Runs synchronize (automatic false) away from the UI thread; `done` gets
  // its failure, if it threw. Its result is not the tray's business.
  std::function<void(Done done)> synchronize;
  // Ends the process at once.
  std::function<void(int code)> exit;
  // The folder of the running executable.
  std::string executableFolder;
};

// The process's services; empty until the engine binding fills them.
TrayServices& trayServices();

// The icon file: the executable's folder, "data", the engine's asset folder
// "app_assets", then the asset.
std::string trayIconPath(const std::string& executableFolder);

class WindowsTray final : public TrayListener {
 public:
  explicit WindowsTray(TrayServices& services);
  WindowsTray(const WindowsTray&) = delete;
  WindowsTray& operator=(const WindowsTray&) = delete;

  // Icon, tooltip, menu, then the listener, each waited for; the first
  // failure ends it and the later steps do not run.
  void initialize(Done done);
  // initialize from a non-main thread, waited for; rethrows its failure.
  void initializeAndWait();

  // The window channel's "show" / "hide"; a failing call fails them.
  void show(Done done = nullptr);
  void hide(Done done = nullptr);

  // Acts on the item's key. A failing synchronisation still shows the window
  // and then reaches `done`; nobody waits for it when started from the icon.
  void onTrayMenuItemClick(const TrayMenuItem& item, Done done = nullptr);

  void onTrayEvent(const TrayEvent& event) override;

  bool syncing() const { return syncing_; }
  // The menu as initialize set it, with the component's identifiers.
  const std::vector<TrayMenuItem>& menu() const { return menu_; }

 private:
  void invokeWindow(const std::string& method, Done done);

  TrayServices& services_;
  bool syncing_ = false;
  std::vector<TrayMenuItem> menu_;
};

// The process's single tray over trayServices(), made at its first use.
// The screen's hide button calls windowsTray().hide().
WindowsTray& windowsTray();

}  // namespace quorvel::ui
