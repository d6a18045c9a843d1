#pragma once

#include <cstdint>
#include <vector>

// What the test stream server does on one connection once it has read the 512-byte request:
// a sequence of writes, pauses and an optional close. A connection whose script ends without a
// close stays open until the client closes it or the server is destroyed.
class ServerScript {
 public:
  struct Step {
    enum Kind { Send, Pause, Close } kind;
    std::vector<uint8_t> bytes;  // Send: written whole before the next step
    int milliseconds;            // Pause
  };

  ServerScript& Send(std::vector<uint8_t> bytes);
  ServerScript& Pause(int milliseconds);
  ServerScript& Close();

  const std::vector<Step>& Steps() const { return steps; }

 private:
  std::vector<Step> steps;
};
