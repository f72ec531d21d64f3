#include "ui/windows_tray.h"

#include <future>
#include <memory>

#include "common/errors.h"

namespace quorvel::ui {

std::vector<TrayMenuItem> trayMenuItems() {
  return {
      {.key = "show", .label = "Otwórz quorvel"},
      {.key = "hide", .label = "Ukryj okno"},
      {.key = "sync", .label = "Synchronizuj teraz"},
      {.separator = true, .enabled = false},
      {.key = "exit", .label = "Zamknij interfejs (agent działa dalej)"},
  };
}

TrayServices& trayServices() {
  static TrayServices services;
  return services;
}

std::string trayIconPath(const std::string& executableFolder) {
  std::string path = executableFolder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += "data\\app_assets\\";
  for (char c : std::string(kTrayIconAsset)) path += c == '/' ? '\\' : c;
  return path;
}

namespace {

void finish(const Done& done, std::exception_ptr failure) {
  if (done) done(std::move(failure));
}

}  // namespace

WindowsTray::WindowsTray(TrayServices& services) : services_(services) {}

void WindowsTray::initialize(Done done) {
  TrayComponent* component = services_.component;
  if (!component) {
    finish(done, std::make_exception_ptr(MissingPlugin("system tray")));
    return;
  }
  auto items = std::make_shared<std::vector<TrayMenuItem>>(trayMenuItems());
  auto listen = [this, component, items, done](std::exception_ptr failure) {
    if (failure) return finish(done, failure);
    menu_ = *items;
    component->addListener(this);
    finish(done, nullptr);
  };
  auto setMenu = [component, items, listen](std::exception_ptr failure) {
    if (failure) return listen(failure);
    component->setContextMenu(*items, listen);
  };
  auto setToolTip = [component, setMenu](std::exception_ptr failure) {
    if (failure) return setMenu(failure);
    component->setToolTip(kTrayToolTip, setMenu);
  };
  component->setIcon(trayIconPath(services_.executableFolder), TrayIconOptions{}, setToolTip);
}

void WindowsTray::initializeAndWait() {
  auto outcome = std::make_shared<std::promise<std::exception_ptr>>();
  std::future<std::exception_ptr> ended = outcome->get_future();
  initialize([outcome](std::exception_ptr failure) { outcome->set_value(failure); });
  if (std::exception_ptr failure = ended.get()) std::rethrow_exception(failure);
}

void WindowsTray::invokeWindow(const std::string& method, Done done) {
  if (!services_.invokeWindow) {
    finish(done, std::make_exception_ptr(MissingPlugin(kWindowChannel)));
    return;
  }
  services_.invokeWindow(method, [done](std::exception_ptr failure) { finish(done, failure); });
}

void WindowsTray::show(Done done) { invokeWindow("show", std::move(done)); }

void WindowsTray::hide(Done done) { invokeWindow("hide", std::move(done)); }

void WindowsTray::onTrayMenuItemClick(const TrayMenuItem& item, Done done) {
  if (item.separator) return finish(done, nullptr);
  if (item.key == "show") return show(std::move(done));
  if (item.key == "hide") return hide(std::move(done));
  if (item.key == "sync") {
    if (syncing_) return finish(done, nullptr);
    syncing_ = true;
    // Success or not, the window comes up afterwards; a synchronisation that
    // threw passes its failure on only after that, to whoever waits (from
    // the icon nobody does, and it is dropped rather than left to end the
    // process).
    auto ended = [this, done](std::exception_ptr syncFailure) {
      syncing_ = false;
      show([done, syncFailure](std::exception_ptr showFailure) {
        finish(done, syncFailure ? syncFailure : showFailure);
      });
    };
    if (!services_.synchronize) {
      ended(std::make_exception_ptr(MissingPlugin("synchronize")));
      return;
    }
    try {
      services_.synchronize(ended);
    } catch (...) {
      ended(std::current_exception());
    }
    return;
  }
  if (item.key == "exit") {
    auto exit = [this, done](std::exception_ptr) {
      // The window process ends also when the icon could not be removed:
      // the shell drops an icon whose window is gone.
      if (services_.exit) services_.exit(0);
      finish(done, nullptr);
    };
    if (services_.component) {
      services_.component->destroy(exit);
    } else {
      exit(nullptr);
    }
    return;
  }
  finish(done, nullptr);
}

void WindowsTray::onTrayEvent(const TrayEvent& event) {
  switch (event.kind) {
    case TrayEventKind::primaryDown:
      show();
      break;
    case TrayEventKind::secondaryDown:
      if (services_.component) services_.component->popUpContextMenu(nullptr);
      break;
    case TrayEventKind::menuItemChosen:
      for (const TrayMenuItem& item : menu_) {
        if (item.id == event.itemId) {
          onTrayMenuItemClick(TrayMenuItem(item));
          break;
        }
      }
      break;
    default:
      break;
  }
}

WindowsTray& windowsTray() {
  static WindowsTray tray(trayServices());
  return tray;
}

}  // namespace quorvel::ui
