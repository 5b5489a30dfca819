// Serves the program without a window for the browser tests: start-up against the HOME it is given,
// the session file (with the run's secret) written, then "listening <port>" on standard output; ends
// on SIGTERM or SIGINT (Windows: Ctrl+C, Ctrl+Break or the console closed) and removes the session file. A
// session file that cannot be written (a read-only application folder) is logged and the server goes on, as
// the program with its window does. With "--browser" it prints the invoices' PDF files as the program with
// its window does (a headless browser started on first need); without it, no browser is attached.
#include <cstdio>
#include <cstring>
#include <thread>

#include "apps/quorvex/printing/attached_browser.h"
#include "apps/quorvex/prod.h"
#include "apps/quorvex/session_file.h"
#include "initializers/backup.h"
#include "tools/stop_signal.h"
#include "utils/log.h"

int main(int argc, char** argv) {
  bool withBrowser = argc > 1 && std::strcmp(argv[1], "--browser") == 0;
  quorvex::tools::CatchStopSignals();
  auto program = quorvex::program::Prepare();
  unsigned short port = program->server->Bind("127.0.0.1", 0);
  try {
    quorvex::program::WriteSessionFile("http://127.0.0.1:" + std::to_string(port), program->secret);
  } catch (const std::exception& e) {
    // As the program with its window does: the server works without it; only the user's tools miss it.
    quorvex::LogLine(e.what());
  }
  if (withBrowser) quorvex::program::EnablePrinting(program->secret);
  std::thread server([&] { program->server->Serve(); });
  std::printf("listening %u\n", port);
  std::fflush(stdout);
  quorvex::tools::WaitForStopSignal();
  program->server->Shutdown();
  server.join();
  quorvex::program::StopPrinting();
  quorvex::program::RemoveSessionFile();
  quorvex::initializers::AwaitBackgroundBackup();
  return 0;
}
