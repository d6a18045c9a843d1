/*
 * Reads the fixed-size request that opens a connection and tells by its first bytes whether it is
 * a query.
 */
#include "tools/stream_server/ServerRequest.h"

#include <cstdio>
#include <cstring>

#include "net/WireFormat.h"

bool ReceiveRequest(const ServerSocket& connection, int number, const StopSignal& stop,
                    std::vector<uint8_t>* request) {
  request->assign(kRequestSize, 0);
  size_t received = 0;
  if (connection.ReceiveAll(request->data(), request->size(), &received, stop) ==
      ServerSocket::Outcome::Done) {
    return true;
  }
  std::printf("connection %d: closed before its request\n", number);
  std::fflush(stdout);
  return false;
}

bool IsQueryRequest(const std::vector<uint8_t>& request) {
  // The - 1 leaves out the text's closing zero, so bytes after the query text do not matter; the
  // size test keeps memcmp inside the buffer.
  return request.size() >= sizeof(kQueryRequestText) - 1 &&
         std::memcmp(request.data(), kQueryRequestText, sizeof(kQueryRequestText) - 1) == 0;
}
