/*
 * Answers the channel's "open", "frame" and "close" calls with a camera device made by the given
 * factory. The device exists only between a successful open and the next open or close; outside
 * that time "frame" is an error. Pictures leave as width, height and base64 text.
 */
#include "camera_capture/camera_capture_plugin.h"

#include <exception>

#include "common/base64.h"

namespace quorvel_camera {

using namespace quorvel::engine;

CameraCapturePlugin::~CameraCapturePlugin() {
  // The handler holds a bare pointer to this object, so it is removed first. A plug-in built
  // without registerWith() has no channel.
  if (channel_) channel_->setMethodCallHandler(nullptr);
  if (camera_) camera_->close();
}

void CameraCapturePlugin::registerWith(PluginRegistrar& registrar, CameraFactory factory) {
  auto plugin = std::make_unique<CameraCapturePlugin>(std::move(factory));
  // Stays valid after the move below, which passes on ownership but leaves the object in place.
  CameraCapturePlugin* self = plugin.get();
  self->channel_ = std::make_unique<MethodChannel>(registrar.messenger(), kChannelName);
  self->channel_->setMethodCallHandler(
      [self](const MethodCall& call, std::unique_ptr<MethodResult> result) { self->handle(call, std::move(result)); });
  registrar.addPlugin(std::move(plugin));
}

void CameraCapturePlugin::handle(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  if (call.method == "open") {
    if (camera_) camera_->close();
    camera_.reset();
    try {
      std::unique_ptr<CameraDevice> camera = factory_ ? factory_() : nullptr;
      if (!camera) throw std::runtime_error("no camera in this build");
      camera->open();
      // Stored only once open() has succeeded; after a failure, "frame" answers camera_closed.
      camera_ = std::move(camera);
    } catch (const std::exception& e) {
      return result->error("camera_unavailable", e.what());
    }
    return result->success();
  }
  if (call.method == "frame") {
    if (!camera_) return result->error("camera_closed", "the camera is not open");
    std::optional<GreyFrame> frame = camera_->takeFrame();
    // Success without a value tells the client that no new picture has come.
    if (!frame) return result->success();
    return result->success(CodecMap{{"width", frame->width},
                                    {"height", frame->height},
                                    {"pixels", quorvel::base64Encode(frame->pixels.data(), frame->pixels.size())}});
  }
  if (call.method == "close") {
    if (camera_) camera_->close();
    camera_.reset();
    return result->success();
  }
  result->notImplemented();
}

}  // namespace quorvel_camera
