// The floor of the idle-agent benchmark: a Win32 program that does nothing but
// sleep in 2-second steps, as the agent's loop does between passes.
#include <windows.h>

int wmain() {
  for (;;) Sleep(2000);
}
