#pragma once
// How a test program started by another one is asked to stop: SIGINT or SIGTERM on POSIX
// (stop_signal_posix.cpp); Ctrl+C, Ctrl+Break or its console closed on Windows (stop_signal_win.cpp).

namespace quorvex::tools {

// Call before any thread is started: from then on the stop request only ends WaitForStopSignal.
void CatchStopSignals();
// Blocks until the stop request arrives.
void WaitForStopSignal();

}  // namespace quorvex::tools
