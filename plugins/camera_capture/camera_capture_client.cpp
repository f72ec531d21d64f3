/*
 * Serves the scanner's frame source by sending "open", "frame" and "close" over the plug-in's
 * channel and waiting for each answer. A picture arrives as JSON with base64 grey pixels and is
 * checked before it is handed on. Only a successful open() sets the flag that lets close() send
 * anything.
 */
#include "camera_capture/camera_capture_client.h"

#include <thread>

#include "camera_capture/camera_capture_plugin.h"
#include "common/base64.h"
#include "common/errors.h"
#include "quorvel/engine/codec_json.h"
#include "quorvel/engine/method_channel.h"

namespace quorvel_camera {

using quorvel::Json;

// An exception leaving a destructor would end the program, so a failed close is dropped.
ChannelCamera::~ChannelCamera() {
  try {
    close();
  } catch (...) {
  }
}

void ChannelCamera::open() {
  const quorvel::engine::MethodChannel channel(messenger_, kChannelName);
  quorvel::engine::invokeJsonAndWait(channel, "open");
  open_ = true;
}

std::optional<quorvel::ui::CameraFrame> ChannelCamera::nextFrame() {
  const quorvel::engine::MethodChannel channel(messenger_, kChannelName);
  Json answer = quorvel::engine::invokeJsonAndWait(channel, "frame");
  quorvel::ui::CameraFrame frame;
  // Null means no new picture yet; the pause keeps a polling caller from flooding the channel.
  if (answer.is_null()) {
    std::this_thread::sleep_for(poll_);
    return frame;
  }
  frame.width = static_cast<int>(quorvel::expectInteger(answer["width"], "width"));
  frame.height = static_cast<int>(quorvel::expectInteger(answer["height"], "height"));
  frame.stride = frame.width;
  frame.format = quorvel::ui::PixelFormat::luminance8;
  quorvel::Bytes bytes = quorvel::decode64(quorvel::expectString(answer["pixels"], "pixels"));
  // One byte per pixel without padding: 64 by 48 needs exactly 3072 bytes.
  if (frame.width <= 0 || frame.height <= 0 || bytes.size() != std::size_t(frame.width) * frame.height)
    throw quorvel::TypeFailure("camera frame of the wrong size");
  frame.pixels.assign(bytes.begin(), bytes.end());
  return frame;
}

void ChannelCamera::close() {
  if (!open_) return;
  // Cleared first, so the destructor does not repeat a close that threw.
  open_ = false;
  const quorvel::engine::MethodChannel channel(messenger_, kChannelName);
  quorvel::engine::invokeJsonAndWait(channel, "close");
}

}  // namespace quorvel_camera
