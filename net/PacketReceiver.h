#pragma once

#include <cstdint>

#include "net/TcpSocket.h"
#include "net/WireFormat.h"

class StreamPacketRing;
class StreamStatistics;

// One selected stream as the receiver sees it: its number and its ring, and the figures the
// receiver keeps for it (none when null). The number is the record's, widened as signed; its
// packets carry it as PacketStreamNumber gives it.
struct StreamRoute {
  int32_t streamNumber;
  StreamPacketRing* ring;
  StreamStatistics* statistics = nullptr;
};

// The most one receive call asks for between packets: a whole packet of the largest size, so
// that one receive may take a frame that has arrived whole (each call costs more than copying
// what it brings).
constexpr int kReceiveSize = 256 * 1024;

// The body of a filter's receive thread: takes the `firstCount` bytes at `firstBytes` that came
// with the start reply, then reads framed packets from `socket` until the connection fails,
// ends, times out or is shut down, and hands every whole packet to the ring of the route with
// its stream number. Prints "close socket\n" when it ends. The socket stays open: its owner
// closes it once this has returned.
void ReceivePackets(const TcpSocket& socket, const StreamRoute* routes, int32_t routeCount,
                    const uint8_t* firstBytes, int32_t firstCount);

// Writes one whole packet into the ring of the first route whose packets carry that stream
// number, or prints "error stream num\n" when there is none.
void RoutePacket(const StreamRoute* routes, int32_t routeCount, const uint8_t* bytes,
                 int32_t length, uint16_t streamNumber);
