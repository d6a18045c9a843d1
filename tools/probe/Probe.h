#pragma once

#include <ostream>

// telvoro-probe: asks a stream server what it offers and, with --watch, what it sends. The
// whole program but its main, so that tests run it in-process: `argv` as main gets it, the
// listing and the figures go to `out`, failures to `err`; returns a ProbeExit code.
int RunProbe(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
