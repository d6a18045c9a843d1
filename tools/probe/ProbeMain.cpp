// telvoro-probe: what a stream server offers and what it sends; see --help.

#include <iostream>

#include "base/DiagnosticChannel.h"
#include "base/Diagnostics.h"
#include "tools/probe/Probe.h"

int main(int argc, char** argv) {
  // The library's own lines ("connect error", "error") would only repeat what the probe says.
  ProcessDiagnostics().Configure("off");
  return RunProbe(argc, argv, std::cout, std::cerr);
}
