#include "platform/process.h"

namespace quorvel {

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others
    // stand as they are.
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string windowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments) {
  // The program name is split by simpler rules: quotes only, no escapes.
  std::string line = "\"" + program + "\"";
  for (const auto& a : arguments) line += " " + quoteWindowsArgument(a);
  return line;
}

namespace {

class SystemProcessRunner final : public ProcessRunner {
 public:
  CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit) override {
    return quorvel::runCaptured(program, arguments, limit);
  }
};

}  // namespace

ProcessRunner& systemProcessRunner() {
  static SystemProcessRunner runner;
  return runner;
}

}  // namespace quorvel
