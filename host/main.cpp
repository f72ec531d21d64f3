// quorvel_app.exe: the Windows GUI entry point.
#include <windows.h>

#include "host/host_main.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandTail, int) {
  return quorvel::host::HostMain(instance, commandTail);
}
