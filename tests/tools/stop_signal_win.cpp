#include <windows.h>

#include "tools/stop_signal.h"

namespace quorvex::tools {
namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  SetEvent(stopEvent);
  // Windows ends the process as soon as the handler of a closing console returns: the waiting thread
  // shuts the server down and ends the process first.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchStopSignals() {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void WaitForStopSignal() { WaitForSingleObject(stopEvent, INFINITE); }

}  // namespace quorvex::tools
