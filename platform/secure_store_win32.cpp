/*
 * Seals and unseals bytes with DPAPI; both directions go through transform, which differs only in
 * the call made and the error text.
 */
#include <windows.h>
#include <dpapi.h>

#include "common/errors.h"
#include "platform/secure_store.h"

namespace quorvel {
namespace {

class DpapiProtector final : public Protector {
 public:
  std::string protect(std::string_view plain) override {
    return transform(plain, true);
  }
  std::string unprotect(std::string_view sealed) override {
    return transform(sealed, false);
  }

 private:
  static std::string transform(std::string_view in, bool seal) {
    // DATA_BLOB takes a non-const pointer, but the input is only read.
    DATA_BLOB input{static_cast<DWORD>(in.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
    DATA_BLOB output{};
    // With the UI forbidden, a call that would need a prompt fails instead.
    const BOOL ok = seal ? CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr,
                                            CRYPTPROTECT_UI_FORBIDDEN, &output)
                         : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                              CRYPTPROTECT_UI_FORBIDDEN, &output);
    if (!ok) {
      throw FileSystemFailure(seal ? "cannot protect the stored values"
                                   : "cannot decrypt the stored values",
                              "secure storage", GetLastError());
    }
    // The API allocates the output, so it is copied, wiped because it can hold the plain text, and
    // then freed with LocalFree.
    std::string result(reinterpret_cast<const char*>(output.pbData), output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return result;
  }
};

}  // namespace

std::unique_ptr<Protector> currentUserProtector() { return std::make_unique<DpapiProtector>(); }

}  // namespace quorvel
