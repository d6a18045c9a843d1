#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/stream_server/ServerScript.h"

// An in-process stream server for tests, on 127.0.0.1 and a port the system picks. Each
// connection is served on a thread of its own: the server reads the 512-byte request, records
// it, and plays the query script (requests that begin with "qr") or the start script (every
// other request). Stop makes it go away as a server that ends does, and Restart brings it back
// on the same port, with whatever scripts were set meanwhile. The destructor closes every
// connection and joins every thread. The test's thread calls every member.
class TestStreamServer {
 public:
  TestStreamServer();
  ~TestStreamServer();
  TestStreamServer(const TestStreamServer&) = delete;
  TestStreamServer& operator=(const TestStreamServer&) = delete;

  uint16_t Port() const;

  // Closes every connection, as a server that ends does, joins their threads and stops
  // listening: connects are refused until Restart.
  void Stop();
  // Listens on the same port again; false when the port cannot be had.
  bool Restart();

  // Scripts for the connections accepted from now on.
  void SetQueryScript(ServerScript script);
  void SetStartScript(ServerScript script);

  // Every request received so far, in arrival order, each as the bytes read (512 normally).
  std::vector<std::vector<uint8_t>> Requests() const;

  // Waits until the clients have closed `count` connections in all (a connection the server
  // closed itself does not count); false when that has not happened within `milliseconds`.
  bool WaitForClientCloses(int count, int milliseconds) const;

  // A loopback port on which nothing listens, for refused connections.
  static uint16_t UnusedPort();

 private:
  class Impl;
  std::unique_ptr<Impl> impl;
};
