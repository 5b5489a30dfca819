// Quorvex: the entry point. Runs the start-up sequence and holds the process until the window closes.
#include "apps/quorvex/prod.h"

int main() { return quorvex::program::Run(); }
