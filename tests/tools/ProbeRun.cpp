/*
 * Calls RunProbe in the test's own process with a made-up argv, and picks lines out of the output
 * it collected.
 */
#include "tests/tools/ProbeRun.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/probe/Probe.h"

ProbeRun ProbeRun::With(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "telvoro-probe");
  std::vector<const char*> argv;
  // The pointers reach into the strings of arguments, which must stay unchanged until RunProbe
  // returns.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::ostringstream out;
  std::ostringstream err;
  testing::internal::CaptureStdout();
  const int exit = RunProbe(static_cast<int>(argv.size()), argv.data(), out, err);
  testing::internal::GetCapturedStdout();
  return ProbeRun{exit, out.str(), err.str()};
}

std::vector<std::string> ProbeRun::LinesStartingWith(const std::string& start) const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  }
  return lines;
}
