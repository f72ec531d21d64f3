// A line for a developer watching the process (a debugger or a debug-output
// viewer); the user never sees it and nothing is stored.
#pragma once

#include <string_view>

namespace quorvel {

// OutputDebugString on Windows; standard error natively.
void writeDebugOutput(std::string_view text);

}  // namespace quorvel
