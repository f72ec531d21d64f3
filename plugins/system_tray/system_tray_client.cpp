#include "system_tray/system_tray_client.h"

#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/text.h"
#include "quorvel/engine/method_channel.h"
#include "system_tray/system_tray_channel.h"

namespace quorvel_system_tray {

using quorvel::engine::CodecList;
using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodChannel;
using quorvel::engine::MethodReply;
using quorvel::engine::MethodResult;
using quorvel::ui::Done;

namespace {

// An error reply (or "not implemented") reaches `done` as the failure that
// valueOrThrow makes of it.
void complete(const Done& done, const MethodReply& reply, const std::string& channel) {
  if (!done) return;
  std::exception_ptr failure;
  try {
    reply.valueOrThrow(channel);
  } catch (...) {
    failure = std::current_exception();
  }
  done(failure);
}

std::string executableFolder() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t cut = path.find_last_of(L"\\/");
  return quorvel::fromWide(cut == std::wstring::npos ? std::wstring() : path.substr(0, cut));
#else
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(length));
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
#endif
}

}  // namespace

ChannelTrayComponent::ChannelTrayComponent(quorvel::engine::Messenger messenger)
    : messenger_(messenger) {}

ChannelTrayComponent::~ChannelTrayComponent() {
  if (listening_) MethodChannel(messenger_, kEventChannelName).setMethodCallHandler(nullptr);
}

void ChannelTrayComponent::call(const char* method, CodecValue arguments, Done done) {
  MethodChannel(messenger_, kChannelName)
      .invokeMethod(method, std::move(arguments),
                    [done = std::move(done)](MethodReply reply) {
                      complete(done, reply, kChannelName);
                    });
}

void ChannelTrayComponent::setIcon(const std::string& path,
                                   const quorvel::ui::TrayIconOptions& options, Done done) {
  call("setIcon",
       CodecMap{{"path", path},
                {"isTemplate", options.isTemplate},
                {"iconPosition", options.position},
                {"iconSize", options.size}},
       std::move(done));
}

void ChannelTrayComponent::setToolTip(const std::string& text, Done done) {
  call("setToolTip", CodecMap{{"toolTip", text}}, std::move(done));
}

void ChannelTrayComponent::setContextMenu(std::vector<quorvel::ui::TrayMenuItem>& items,
                                          Done done) {
  CodecList list;
  for (auto& item : items) {
    item.id = nextId_++;
    list.push_back(CodecMap{{"id", item.id},
                            {"key", item.key},
                            {"label", item.label},
                            {"type", item.separator ? "separator" : "normal"},
                            {"disabled", !item.enabled}});
  }
  call("setContextMenu", CodecMap{{"items", std::move(list)}}, std::move(done));
}

void ChannelTrayComponent::addListener(quorvel::ui::TrayListener* listener) {
  listening_ = true;
  MethodChannel(messenger_, kEventChannelName)
      .setMethodCallHandler([listener](const MethodCall& call,
                                       std::unique_ptr<MethodResult> result) {
        result->success();
        listener->onTrayEvent(trayEventFor(call.method, call.arguments));
      });
}

void ChannelTrayComponent::popUpContextMenu(Done done) {
  call("popUpContextMenu", CodecMap{{"bringAppToFront", false}}, std::move(done));
}

void ChannelTrayComponent::destroy(Done done) { call("destroy", CodecValue(), std::move(done)); }

quorvel::ui::TrayEvent trayEventFor(const std::string& method, const CodecValue& arguments) {
  using quorvel::ui::TrayEventKind;
  if (method == "mouseDown") return {TrayEventKind::primaryDown};
  if (method == "mouseUp") return {TrayEventKind::primaryUp};
  if (method == "rightMouseDown") return {TrayEventKind::secondaryDown};
  if (method == "rightMouseUp") return {TrayEventKind::secondaryUp};
  if (method == "menuItemClick") {
    const CodecValue* id = arguments.isMap() ? arguments.find("id") : nullptr;
    if (id && id->isInteger()) {
      return {TrayEventKind::menuItemChosen, static_cast<int>(id->asInteger())};
    }
  }
  return {TrayEventKind::other};
}

quorvel::ui::TrayServices channelTrayServices(quorvel::engine::Engine engine,
                                              std::function<bool()> synchronize) {
  // One component per engine, made at the first call for it: the tray
  // listens through it until the end, and it is never destroyed, so that no
  // library teardown at the exit reaches into the engine.
  static auto* const made = new std::vector<ChannelTrayComponent*>();
  ChannelTrayComponent* component = nullptr;
  for (ChannelTrayComponent* c : *made)
    if (c->messenger().handle() == engine.messenger().handle()) component = c;
  if (!component) {
    component = new ChannelTrayComponent(engine.messenger());
    made->push_back(component);
  }

  quorvel::ui::TrayServices services;
  services.component = component;
  services.invokeWindow = [engine](const std::string& method, Done done) {
    MethodChannel(engine.messenger(), quorvel::ui::kWindowChannel)
        .invokeMethod(method, CodecValue(), [done = std::move(done)](MethodReply reply) {
          complete(done, reply, quorvel::ui::kWindowChannel);
        });
  };
  // A synchronisation blocks (lock, network, PowerShell): never on the main
  // thread. A failure it throws is carried back as a value, so nothing is
  // left to end the process.
  services.synchronize = [engine, synchronize](Done done) {
    std::thread([engine, synchronize, done] {
      std::exception_ptr failure;
      try {
        synchronize();
      } catch (...) {
        failure = std::current_exception();
      }
      engine.postTask([done, failure] {
        if (done) done(failure);
      });
    }).detach();
  };
  services.exit = [](int code) { quorvel::engine::exitProcess(code); };
  services.executableFolder = executableFolder();
  return services;
}

}  // namespace quorvel_system_tray
