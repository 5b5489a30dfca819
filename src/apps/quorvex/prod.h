#pragma once
// Production wiring of the program: the start-up sequence from the application folder to the server.

namespace quorvex::app {

// Runs the start-up sequence and the desktop window; returns the process exit status.
int Run();

}  // namespace quorvex::app
