#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "platform/random.h"

namespace quorvel {

void systemRandom(std::uint8_t* out, std::size_t count) {
  while (count) {
    // Short reads happen above 256 bytes and on signals: go on from there.
    const ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure(std::string("getrandom failed: ") + std::strerror(errno));
    }
    out += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace quorvel
