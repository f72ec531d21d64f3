#include "platform/device_info.h"

#include <gtest/gtest.h>

#include <set>

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>
#endif

#include "common/text.h"

namespace quorvel {
namespace {

bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

TEST(DeviceInfo, FlagsLoopbackAndLinkLocalAddressesByTheirNumbers) {
  const auto interfaces = systemDeviceInfo().listNetworkInterfaces();
  bool sawLoopback = false;
  for (const auto& i : interfaces) {
    EXPECT_FALSE(i.name.empty());
    for (const auto& a : i.addresses) {
      const std::string t = asciiLower(a.text);
      if (startsWith(t, "127.") || t == "::1") {
        EXPECT_TRUE(a.loopback) << t;
        sawLoopback = true;
      }
      if (startsWith(t, "169.254.") || startsWith(t, "fe80:")) {
        EXPECT_TRUE(a.linkLocal) << t;
      }
      if (a.linkLocal) {
        EXPECT_TRUE(startsWith(t, "169.254.") || startsWith(t, "fe")) << t;
      }
    }
  }
  EXPECT_TRUE(sawLoopback);
}

#ifdef _WIN32
TEST(DeviceInfo, ReadsTheWindowsValues) {
  const DeviceReadings r = systemDeviceInfo().readDevice();
  ASSERT_TRUE(r.computerName);
  EXPECT_FALSE(r.computerName->empty());
  const auto product = readMachineRegistryText("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                               "ProductName");
  ASSERT_TRUE(product);
  EXPECT_EQ(r.productName, product);
  const auto build = readMachineRegistryText("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                             "CurrentBuildNumber");
  ASSERT_TRUE(build);
  EXPECT_EQ(std::to_string(r.buildNumber), *build);
  ASSERT_TRUE(r.installedMemoryKilobytes);
  EXPECT_GT(*r.installedMemoryKilobytes, 0u);
  EXPECT_FALSE(readMachineRegistryText("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                       "NoSuchValueAnywhere"));
  // A DWORD is not text.
  EXPECT_FALSE(readMachineRegistryText("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                       "CurrentMajorVersionNumber"));
}

// Every IPv4 address that the older adapter listing gives appears too.
TEST(DeviceInfo, ListsTheAddressesOfTheOlderListing) {
  ULONG size = 0;
  GetAdaptersInfo(nullptr, &size);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> buffer(size);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  ASSERT_EQ(GetAdaptersInfo(info, &size), ERROR_SUCCESS);
  std::set<std::string> expected;
  for (auto* a = info; a; a = a->Next) {
    for (auto* ip = &a->IpAddressList; ip; ip = ip->Next) {
      const std::string t = ip->IpAddress.String;
      if (!t.empty() && t != "0.0.0.0") expected.insert(t);
    }
  }
  ASSERT_FALSE(expected.empty());
  std::set<std::string> listed;
  for (const auto& i : systemDeviceInfo().listNetworkInterfaces()) {
    for (const auto& a : i.addresses) listed.insert(a.text);
  }
  for (const auto& t : expected) EXPECT_TRUE(listed.count(t)) << t;
}
#endif

}  // namespace
}  // namespace quorvel
