#pragma once

#include <cstdint>
#include <vector>

#include "tools/stream_server/ServerSocket.h"
#include "tools/stream_server/StopSignal.h"

// The 512-byte request that opens every connection to the command-line servers.

// Reads the request of connection `number` into *request; false, after printing a line, when
// the client closed the connection (or the server stops) before sending all of it.
bool ReceiveRequest(const ServerSocket& connection, int number, const StopSignal& stop,
                    std::vector<uint8_t>* request);

// True for the query request ("qr"); every other request asks to start streams.
bool IsQueryRequest(const std::vector<uint8_t>& request);
