// The camera behind the channel "zz.quorvel/camera_capture":
//   "open"  -> {"width": int, "height": int}; error "camera_unavailable" when
//              no camera can be opened (none attached, access refused)
//   "frame" -> null while no new picture has arrived, else {"width": int,
//              "height": int, "pixels": base64 of 8-bit grey rows, top first};
//              error "camera_closed" when it is not open
//   "close" -> null
//
// Threads: the plug-in and its handler run on the host's main thread; a
// camera captures on a thread of its own and keeps only its latest picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/engine/client.h"

namespace quorvel_camera {

inline constexpr char kChannelName[] = "zz.quorvel/camera_capture";

struct GreyFrame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height, top row first
};

class CameraDevice {
 public:
  virtual ~CameraDevice() = default;
  // Starts capturing; throws std::runtime_error when there is no usable camera.
  virtual void open() = 0;
  // The newest picture since the last call, or none. Never waits.
  virtual std::optional<GreyFrame> takeFrame() = 0;
  virtual void close() = 0;
};

using CameraFactory = std::function<std::unique_ptr<CameraDevice>()>;

class CameraCapturePlugin : public quorvel::engine::Plugin {
 public:
  explicit CameraCapturePlugin(CameraFactory factory) : factory_(std::move(factory)) {}
  ~CameraCapturePlugin() override;

  static void registerWith(quorvel::engine::PluginRegistrar& registrar, CameraFactory factory);

  void handle(const quorvel::engine::MethodCall& call, std::unique_ptr<quorvel::engine::MethodResult> result);

 private:
  CameraFactory factory_;
  std::unique_ptr<CameraDevice> camera_;
  std::unique_ptr<quorvel::engine::MethodChannel> channel_;
};

// The first video capture device through Media Foundation, as 8-bit grey
// pictures (Windows only).
std::unique_ptr<CameraDevice> mediaFoundationCamera();

}  // namespace quorvel_camera
