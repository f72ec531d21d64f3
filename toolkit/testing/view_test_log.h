// The log that the real-host view test applications write for their driver
// scripts: one line a record, to the file QUORVEL_VIEW_TEST_LOG names.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/framework.h"

namespace quorvel::tk::testing {

inline void logLine(const std::string& line) {
  static FILE* file = [] {
    const wchar_t* path = _wgetenv(L"QUORVEL_VIEW_TEST_LOG");
    return path && *path ? _wfopen(path, L"ab") : nullptr;
  }();
  if (file) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fflush(file);
  }
}

inline const char* lifecycleName(Lifecycle state) {
  switch (state) {
    case Lifecycle::resumed: return "resumed";
    case Lifecycle::inactive: return "inactive";
    case Lifecycle::hidden: return "hidden";
    case Lifecycle::paused: return "paused";
    case Lifecycle::detached: return "detached";
  }
  return "?";
}

}  // namespace quorvel::tk::testing
