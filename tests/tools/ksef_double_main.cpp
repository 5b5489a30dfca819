// The KSeF test double as a program of its own, for the browser journeys and the benchmark:
// ksef_double <token> <nip> prints "listening <port>" and serves http://127.0.0.1:<port>/v2 (and its
// controls under /control) until it is asked to stop (tools/stop_signal.h).
#include <cstdio>

#include "ksef_double/ksef_double.h"
#include "tools/stop_signal.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ksef_double <token> <nip>\n");
    return 2;
  }
  quorvex::tools::CatchStopSignals();
  quorvex::testing::KsefDouble ksef(argv[1], argv[2]);
  std::printf("listening %u\n", ksef.Port());
  std::fflush(stdout);
  quorvex::tools::WaitForStopSignal();
  return 0;
}
