#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A capture file read whole (the format is in CaptureFormat.h).
struct Capture {
  struct Receive {
    uint64_t microseconds;  // since the start connection was made
    std::vector<uint8_t> bytes;
  };

  std::vector<uint8_t> queryReply;
  std::vector<uint8_t> startRequest;
  std::vector<Receive> received;  // in the order they came
  bool serverClosed = false;      // the server closed the start connection after them

  // Reads `path`; false with the reason in *error when it cannot be read or is no capture.
  static bool Read(const std::string& path, Capture* capture, std::string* error);
};
