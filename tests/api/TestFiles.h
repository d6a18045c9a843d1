#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Files the tests of the exports write and read back (recordings, snapshots), and the library's
// lines kept off the test's output while they are made.

// A path in the temporary folder, unique to this process.
inline std::string TemporaryFilePath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "telvoro-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output captured for as long as it lives: the library's lines come all through a
// playback.
class QuietOutput {
 public:
  QuietOutput() { testing::internal::CaptureStdout(); }
  ~QuietOutput() { testing::internal::GetCapturedStdout(); }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;
};
