// The registration screen bound to the monitoring agent, the engine's main
// thread and the camera plug-in. Header only: the application library, which
// links the agent, the engine client and the camera client, includes it; the
// screen's own library and tests do not.
#pragma once

#include <memory>
#include <string>

#include "agent/api.h"
#include "agent/background_sync.h"
#include "agent/config_record.h"
#include "agent/device_report.h"
#include "agent/monitoring_store.h"
#include "agent/phone_report.h"
#include "camera_capture/camera_capture_client.h"
#include "camera_capture/datamatrix.h"
#include "common/build_config.h"
#include "quorvel/engine/engine.h"
#include "ui/registration_page.h"
#include "ui/windows_tray.h"

namespace quorvel::ui {

class AgentEnrolmentClient final : public EnrolmentClient {
 public:
  explicit AgentEnrolmentClient(const std::string& origin)
      : api_(serverUri(origin), agentServices().newTransport ? agentServices().newTransport() : nullptr) {}
  Json registerDevice(const std::string& code) override { return api_.registerDevice(code); }
  void close() override { api_.close(); }

 private:
  QuorvelApi api_;
};

class AgentRegistrationServices final : public RegistrationServices {
 public:
  std::optional<std::string> readRecord() override {
    if (!agentServices().store) throw std::logic_error("no store");
    std::optional<Json> record = readConfigurationRecord(*agentServices().store);
    if (!record) return std::nullopt;
    return record->dump();
  }
  bool synchronize() override { return quorvel::synchronize(false); }
  std::string registrationServer() override { return kRegistrationOrigin; }
  std::string serverOrigin(const std::string& address) override { return serverUri(address).text(); }
  std::unique_ptr<EnrolmentClient> openClient(const std::string& origin) override {
    return std::make_unique<AgentEnrolmentClient>(origin);
  }
  void configureBackground(const std::string& origin, const std::string& token) override {
    quorvel::configureBackground(serverUri(origin), token);
  }
  void disableBackground() override { quorvel::disableBackground(); }
  Json collectReport() override { return quorvel::collectReport(); }
  Json collectCapacity() override { return quorvel::collectCapacity(); }
  Json collectPhone() override { return quorvel::collectPhone(); }
  Json monitoringSummary() override { return quorvel::monitoringSummary(); }
  std::string normalizeCode(const std::string& code) override { return quorvel::normalizeCode(code); }
  void hideWindow() override { windowsTray().hide(); }
};

inline std::optional<std::string> decodeCameraFrame(const CameraFrame& frame) {
  return decodeDataMatrix(frame.pixels.data(), frame.width, frame.height, frame.stride,
                          frame.format == PixelFormat::bgra32);
}

// Workers post back through the engine; the scanner reads the camera plug-in.
// Without zxing-cpp in the build the scanner is left empty, so a scan fails
// as a missing camera does.
inline RegistrationEnvironment agentRegistrationEnvironment(engine::Engine engine) {
  RegistrationEnvironment environment;
  environment.services = std::make_shared<AgentRegistrationServices>();
  environment.runner =
      std::make_shared<ThreadTaskRunner>([engine](std::function<void()> task) { engine.postTask(std::move(task)); });
  if (dataMatrixDecoding())
    environment.scanner = Scanner{
        [engine] { return std::make_unique<quorvel_camera::ChannelCamera>(engine.messenger()); }, decodeCameraFrame};
  return environment;
}

}  // namespace quorvel::ui
