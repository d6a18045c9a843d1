#pragma once

#include <string>
#include <vector>

// telvoro-probe run in-process with the given arguments (without the program's name): its exit
// code and what it printed. The library's own lines on standard output are swallowed.
struct ProbeRun {
  int exit;
  std::string out;
  std::string err;

  static ProbeRun With(std::vector<std::string> arguments);

  // The lines of `out` that begin with `start`.
  std::vector<std::string> LinesStartingWith(const std::string& start) const;
};
