// The application's camera over the channel "zz.quorvel/camera_capture": a
// frame source for the scanner. Blocking: use it on a worker, never on the
// engine's main thread (a call would wait for itself).
#pragma once

#include <chrono>

#include "quorvel/engine/messenger.h"
#include "ui/scanner.h"

namespace quorvel_camera {

class ChannelCamera final : public quorvel::ui::FrameSource {
 public:
  explicit ChannelCamera(quorvel::engine::Messenger messenger,
                         std::chrono::milliseconds poll = std::chrono::milliseconds(40))
      : messenger_(messenger), poll_(poll) {}
  ~ChannelCamera() override;
  // Throws quorvel::ChannelError or quorvel::MissingPlugin when the camera cannot be opened.
  void open() override;
  // The next picture; an empty frame when none arrived within a short wait.
  std::optional<quorvel::ui::CameraFrame> nextFrame() override;
  void close() override;

 private:
  quorvel::engine::Messenger messenger_;
  std::chrono::milliseconds poll_;
  bool open_ = false;
};

}  // namespace quorvel_camera
