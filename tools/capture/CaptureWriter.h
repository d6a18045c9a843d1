#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/capture/CaptureFormat.h"

// Writes a capture file (the format is in CaptureFormat.h) entry by entry, each flushed at
// once, so that a probe that is killed leaves what it had received. Used by one thread.
class CaptureWriter {
 public:
  // Creates (or empties) `path` and writes the file's opening; IsOpen tells whether it could.
  explicit CaptureWriter(const std::string& path);

  bool IsOpen() const { return file != nullptr; }
  // False once a write has failed; every later write is skipped.
  bool Write(CaptureEntryKind kind, uint64_t microseconds, const uint8_t* bytes, uint32_t length);

 private:
  struct FileCloser {
    void operator()(std::FILE* open) const { std::fclose(open); }
  };

  std::unique_ptr<std::FILE, FileCloser> file;
  bool failed = false;
};
