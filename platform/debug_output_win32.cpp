#include <windows.h>

#include "common/text.h"
#include "platform/debug_output.h"

namespace quorvel {

void writeDebugOutput(std::string_view text) {
  OutputDebugStringW(toWide(std::string(text) + "\n").c_str());
}

}  // namespace quorvel
