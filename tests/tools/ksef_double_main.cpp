// The KSeF test double as a program of its own, for the browser journeys and the benchmark:
// ksef_double <token> <nip> prints "listening <port>" and serves http://127.0.0.1:<port>/v2 (and its
// controls under /control) until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>

#include "ksef_double/ksef_double.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ksef_double <token> <nip>\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  quorvex::testing::KsefDouble ksef(argv[1], argv[2]);
  std::printf("listening %u\n", ksef.Port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
