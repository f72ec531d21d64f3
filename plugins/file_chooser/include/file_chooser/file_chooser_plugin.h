// The common file dialog behind the channel "zz.quorvel/file_chooser":
//   "openFile" {"title"?: text, "filters"?: [{"name": text, "pattern": text}]}
//              -> the chosen file's full path, or null when cancelled;
//              error "bad_arguments" for arguments of the wrong shape,
//              error "dialog_failed" when the dialog cannot be shown.
//
// Threads: the plug-in, its handler and the dialog run on the host's main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/engine/client.h"

namespace quorvel_file_chooser {

inline constexpr char kChannelName[] = "zz.quorvel/file_chooser";

struct FileFilter {
  std::string name;     // "Obrazy"
  std::string pattern;  // "*.png;*.jpg"
};

struct OpenRequest {
  std::string title;
  std::vector<FileFilter> filters;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the dialog and waits for the person; none when cancelled. Throws
  // std::runtime_error when the dialog cannot be shown.
  virtual std::optional<std::string> openFile(const OpenRequest& request) = 0;
};

class FileChooserPlugin : public quorvel::engine::Plugin {
 public:
  explicit FileChooserPlugin(std::unique_ptr<FileDialog> dialog) : dialog_(std::move(dialog)) {}
  ~FileChooserPlugin() override;

  static void registerWith(quorvel::engine::PluginRegistrar& registrar, std::unique_ptr<FileDialog> dialog);

  void handle(const quorvel::engine::MethodCall& call, std::unique_ptr<quorvel::engine::MethodResult> result);

 private:
  std::unique_ptr<FileDialog> dialog_;
  std::unique_ptr<quorvel::engine::MethodChannel> channel_;
};

// IFileOpenDialog over the host's active window (Windows only).
std::unique_ptr<FileDialog> commonFileDialog();

}  // namespace quorvel_file_chooser
