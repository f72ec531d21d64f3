#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <memory>

#include "common/text.h"
#include "platform/device_info.h"

namespace quorvel {
namespace {

constexpr wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::optional<std::string> registryText(const std::wstring& key, const std::wstring& value) {
  DWORD bytes = 0;
  LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_SZ,
                            nullptr, nullptr, &bytes);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  // The value can grow between the two calls; try again while it does.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    rc = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                      buffer.data(), &bytes);
    if (rc == ERROR_SUCCESS) {
      buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
      return fromWide(buffer);
    }
    if (rc != ERROR_MORE_DATA) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> dnsFullyQualifiedName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsFullyQualified, nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring buffer(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsFullyQualified, buffer.data(), &size)) {
    return std::nullopt;
  }
  buffer.resize(size);
  return fromWide(buffer);
}

// The true build number; GetVersionEx is subject to the manifest's shims.
std::uint32_t buildNumber() {
  using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return 0;
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!fn) return 0;
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (fn(&info) != 0) return 0;
  return info.dwBuildNumber;
}

NetworkAddress addressOf(const SOCKADDR* sa, bool loopbackInterface) {
  NetworkAddress out;
  wchar_t text[INET6_ADDRSTRLEN + 16] = {};
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
    InetNtopW(AF_INET, &in->sin_addr, text, INET6_ADDRSTRLEN);
    out.text = fromWide(text);
    out.loopback = b[0] == 127;
    out.linkLocal = b[0] == 169 && b[1] == 254;
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    const auto* b = in6->sin6_addr.s6_addr;
    InetNtopW(AF_INET6, &in6->sin6_addr, text, INET6_ADDRSTRLEN);
    out.text = fromWide(text);
    if (in6->sin6_scope_id != 0) out.text += "%" + std::to_string(in6->sin6_scope_id);
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    out.loopback = memcmp(b, kLoopback, 16) == 0;
    out.linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
  }
  out.loopback = out.loopback || loopbackInterface;
  return out;
}

class Win32DeviceInfo final : public DeviceInfoProvider {
 public:
  DeviceReadings readDevice() override {
    DeviceReadings r;
    r.computerName = dnsFullyQualifiedName();
    r.productName = registryText(kCurrentVersion, L"ProductName");
    r.displayVersion = registryText(kCurrentVersion, L"DisplayVersion");
    r.buildNumber = buildNumber();
    ULONGLONG kilobytes = 0;
    if (GetPhysicallyInstalledSystemMemory(&kilobytes)) r.installedMemoryKilobytes = kilobytes;
    return r;
  }

  std::vector<NetworkInterface> listNetworkInterfaces() override {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                        GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
      buffer = std::make_unique<unsigned char[]>(size);
      rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    }
    if (rc == ERROR_NO_DATA) return {};
    if (rc != ERROR_SUCCESS) throw NetworkListingFailure("GetAdaptersAddresses failed", rc);
    std::vector<NetworkInterface> out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); a; a = a->Next) {
      NetworkInterface item;
      item.name = a->FriendlyName && a->FriendlyName[0] ? fromWide(a->FriendlyName)
                                                        : std::string(a->AdapterName);
      const bool loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        const SOCKADDR* sa = u->Address.lpSockaddr;
        if (!sa || (sa->sa_family != AF_INET && sa->sa_family != AF_INET6)) continue;
        item.addresses.push_back(addressOf(sa, loopback));
      }
      out.push_back(std::move(item));
    }
    return out;
  }
};

}  // namespace

DeviceInfoProvider& systemDeviceInfo() {
  static Win32DeviceInfo provider;
  return provider;
}

std::optional<std::string> readMachineRegistryText(const std::string& key,
                                                   const std::string& value) {
  return registryText(toWide(key), toWide(value));
}

}  // namespace quorvel
