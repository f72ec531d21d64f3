#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_info.h"

namespace quorvel {
namespace {

// Natively only the host name, memory and interfaces mean anything; the
// Windows registry values stay empty.
class PosixDeviceInfo final : public DeviceInfoProvider {
 public:
  DeviceReadings readDevice() override {
    DeviceReadings r;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) r.computerName = name;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
      r.installedMemoryKilobytes =
          static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 1024;
    }
    return r;
  }

  std::vector<NetworkInterface> listNetworkInterfaces() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) throw NetworkListingFailure("getifaddrs failed", errno);
    std::vector<NetworkInterface> out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr) continue;
      const int family = a->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      NetworkInterface* item = nullptr;
      for (auto& i : out) {
        if (i.name == a->ifa_name) item = &i;
      }
      if (!item) {
        out.push_back({a->ifa_name, {}});
        item = &out.back();
      }
      NetworkAddress address;
      char text[INET6_ADDRSTRLEN] = {};
      if (family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        address.text = text;
        address.loopback = b[0] == 127;
        address.linkLocal = b[0] == 169 && b[1] == 254;
      } else {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        address.text = text;
        if (in6->sin6_scope_id != 0) address.text += "%" + std::string(a->ifa_name);
        address.loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        address.linkLocal = IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
      }
      address.loopback = address.loopback || (a->ifa_flags & IFF_LOOPBACK);
      item->addresses.push_back(std::move(address));
    }
    freeifaddrs(list);
    return out;
  }
};

}  // namespace

DeviceInfoProvider& systemDeviceInfo() {
  static PosixDeviceInfo provider;
  return provider;
}

std::optional<std::string> readMachineRegistryText(const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace quorvel
