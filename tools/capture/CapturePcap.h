#pragma once

#include <cstdint>
#include <string>

#include "tools/capture/Capture.h"

// Writes a capture as a loopback pcap of its two TCP connections to `serverPort`: the query
// (request, reply, the server's close), then the start connection with the start request and
// every receive as it came, at its captured time, and the close as the capture ended. False
// when the file cannot be written.
bool WriteCapturePcap(const Capture& capture, const std::string& path, uint16_t serverPort);
