#include "file_chooser/file_chooser_plugin.h"

#include <exception>
#include <stdexcept>

namespace quorvel_file_chooser {

using namespace quorvel::engine;

namespace {

struct BadArguments : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::string& text(const CodecValue* value, const char* what) {
  if (!value || !value->isString()) throw BadArguments(std::string(what) + " must be a text");
  return value->asString();
}

OpenRequest parseRequest(const CodecValue& arguments) {
  OpenRequest request;
  if (arguments.isNull()) return request;
  if (!arguments.isMap()) throw BadArguments("arguments must be a map");
  if (const CodecValue* title = arguments.find("title"); title && !title->isNull())
    request.title = text(title, "title");
  if (const CodecValue* filters = arguments.find("filters"); filters && !filters->isNull()) {
    if (!filters->isList()) throw BadArguments("filters must be a list");
    for (const CodecValue& f : filters->asList()) {
      if (!f.isMap()) throw BadArguments("a filter must be a map");
      request.filters.push_back({text(f.find("name"), "name"), text(f.find("pattern"), "pattern")});
    }
  }
  return request;
}

}  // namespace

FileChooserPlugin::~FileChooserPlugin() {
  if (channel_) channel_->setMethodCallHandler(nullptr);
}

void FileChooserPlugin::registerWith(PluginRegistrar& registrar, std::unique_ptr<FileDialog> dialog) {
  auto plugin = std::make_unique<FileChooserPlugin>(std::move(dialog));
  FileChooserPlugin* self = plugin.get();
  self->channel_ = std::make_unique<MethodChannel>(registrar.messenger(), kChannelName);
  self->channel_->setMethodCallHandler(
      [self](const MethodCall& call, std::unique_ptr<MethodResult> result) { self->handle(call, std::move(result)); });
  registrar.addPlugin(std::move(plugin));
}

void FileChooserPlugin::handle(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  if (call.method != "openFile") return result->notImplemented();
  OpenRequest request;
  try {
    request = parseRequest(call.arguments);
  } catch (const BadArguments& e) {
    return result->error("bad_arguments", e.what());
  }
  std::optional<std::string> path;
  try {
    if (!dialog_) throw std::runtime_error("no file dialog in this build");
    path = dialog_->openFile(request);
  } catch (const std::exception& e) {
    return result->error("dialog_failed", e.what());
  }
  if (!path) return result->success();
  result->success(*path);
}

}  // namespace quorvel_file_chooser
