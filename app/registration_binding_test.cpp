// The screen's binding to the agent and the camera: the parts that need no
// server, store or window.
#include "app/registration_binding.h"

#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

TEST(RegistrationBinding, OriginsAndCodesComeFromTheAgent) {
  AgentRegistrationServices services;
  EXPECT_EQ(services.serverOrigin(services.registrationServer()), serverUri(kRegistrationOrigin).text());
  EXPECT_EQ(services.serverOrigin("https://App.Quorvel.Example:443/"), "https://app.quorvel.example");
  EXPECT_THROW(services.serverOrigin("http://app.quorvel.example"), ApiException);
  EXPECT_EQ(services.normalizeCode("abcd efgh jklm"), "QVABCDEFGHJKLM");
}

TEST(RegistrationBinding, ScannerOnlyWhenTheBuildDecodes) {
  RegistrationEnvironment environment = agentRegistrationEnvironment(engine::Engine());
  EXPECT_EQ(static_cast<bool>(environment.scanner.decoder), dataMatrixDecoding());
  EXPECT_EQ(static_cast<bool>(environment.scanner.camera), dataMatrixDecoding());
  ASSERT_TRUE(environment.services && environment.runner);
  CameraFrame blank;
  blank.width = blank.height = blank.stride = 16;
  blank.pixels.assign(256, 255);
  if (dataMatrixDecoding()) EXPECT_FALSE(environment.scanner.decoder(blank));
}

}  // namespace
}  // namespace quorvel::ui
