// Starting other programs: run and wait, run with captured output under a
// deadline, and start detached. Programs are started by their full path,
// never through a shell or a search of the working directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The outcome of a run with captured output.
struct CapturedRun {
  bool timedOut = false;    // killed at the deadline; nothing else is meaningful then
  int exitCode = 0;
  std::string output;       // standard output, bytes as written
};

// Runs `program` with `arguments`, nothing on standard input, standard output
// collected and standard error read and dropped (both read at once, so a
// child that fills either pipe never stalls). When the child has not exited
// within `limit` it is killed and the result says timedOut. After the exit
// the output is read to its end without a limit. Throws ProcessStartFailure
// when the program cannot be started.
CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit);

// Runs `program` without a window and waits for its exit code. Throws
// ProcessStartFailure when it cannot be started.
int runAndWait(const std::string& program, const std::vector<std::string>& arguments);

// Starts `program` detached from this process (no console, no shared
// stdio, it outlives us) in `workingDirectory`. Throws ProcessStartFailure.
void startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory);

// The seam that code running programs takes, so tests can answer runs.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual CapturedRun runCaptured(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds limit) = 0;
};

// The runner over the functions above.
ProcessRunner& systemProcessRunner();

// "<system directory>\WindowsPowerShell\v1.0\powershell.exe" on Windows;
// empty natively (there is no PowerShell to start).
std::string systemPowerShellPath();

// Whether a process with this id exists and has not ended. One that exists
// but may not be inspected counts as running.
bool processRunning(std::uint32_t pid);

// The full path of the running executable, links resolved.
std::string runningExecutablePath();

// The folder (without a trailing separator) of the module that holds this
// code: the application library when linked into it, else the executable.
std::string currentModuleDirectory();

// One argument quoted so that the C runtime's command-line splitting (and
// CommandLineToArgvW) gives it back unchanged; plain arguments stay bare.
std::string quoteWindowsArgument(std::string_view argument);

// The program, then each argument, quoted and joined by blanks.
std::string windowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace quorvel
