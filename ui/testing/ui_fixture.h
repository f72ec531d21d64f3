// Test support: the JSON fixtures of the screens' tests, from the folder the
// build names (a Unix path, seen through Wine's Z: drive under Wine).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "common/json.h"

namespace quorvel::ui::testing {

inline Json fixture(const std::string& name) {
  std::string dir = QUORVEL_UI_FIXTURES;
#ifdef _WIN32
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  std::ifstream in(dir + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

}  // namespace quorvel::ui::testing
