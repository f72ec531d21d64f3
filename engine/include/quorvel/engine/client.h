// The engine's native client layer, in one include.
//
// Native side (host, plug-ins): answer a channel on the main thread.
//
//   extern "C" __declspec(dllexport) void MyPluginRegisterWithRegistrar(QuorvelRegistrarRef h) {
//     auto& registrar = quorvel::engine::PluginRegistrar::forHandle(h);
//     auto plugin = std::make_unique<MyPlugin>();
//     quorvel::engine::MethodChannel channel(registrar.messenger(), "my_channel");
//     channel.setMethodCallHandler(
//         [p = plugin.get()](const quorvel::engine::MethodCall& call,
//                            std::unique_ptr<quorvel::engine::MethodResult> result) {
//           if (call.method == "ping") result->success(quorvel::engine::CodecMap{{"ok", true}});
//           else result->notImplemented();   // or just drop `result`
//         });
//     registrar.addPlugin(std::move(plugin));  // destroyed at engine shutdown
//   }   // the channel object goes; its handler stays registered
//
// Application side (app.so), on the application thread or any non-main
// thread: a blocking call.
//
//   quorvel::engine::MethodChannel channel(quorvel::engine::applicationEngine().messenger(),
//                                          "my_channel");
//   quorvel::engine::MethodReply reply = channel.invokeMethodAndWait("ping");
//   quorvel::Json json = quorvel::engine::invokeJsonAndWait(channel, "ping");  // throws on
//                                                         // error / missing plug-in
//
// On the main thread use invokeMethod(method, args, callback) instead.
//
// Host: create the engine for a project and register plug-ins by name.
//
//   auto vc = quorvel::engine::ViewController::create(w, h, project);
//   MyPluginRegisterWithRegistrar(vc->engine().registrar("MyPlugin"));
//
// Threads: handlers, posted tasks and plug-in destruction run on the
// engine's main thread (the thread that created it; on Windows the host's
// message loop). Values, codec and replies are plain data.
#pragma once

#include "quorvel/engine/application.h"
#include "quorvel/engine/codec_json.h"
#include "quorvel/engine/codec_value.h"
#include "quorvel/engine/engine.h"
#include "quorvel/engine/engine_api.h"
#include "quorvel/engine/messenger.h"
#include "quorvel/engine/method_channel.h"
#include "quorvel/engine/method_result.h"
#include "quorvel/engine/plugin_registrar.h"
#include "quorvel/engine/standard_method_codec.h"
