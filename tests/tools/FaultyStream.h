#pragma once

#include <cstdint>
#include <vector>

#include "net/WireFormat.h"
#include "tools/stream_server/ServerScript.h"
#include "tools/stream_server/WireBuilder.h"

// A small start connection with the faults a network brings, for the probe, capture, replay
// and dissector tests: two RGB24 160x120 streams (numbers 1 and 2), a stray byte between two
// packets, a marker split over two sends, a skipped frame number, and a packet of a stream
// that was not started, and a packet whose marker is broken (so its frame number is missing);
// the server closes the connection at the end.
struct FaultyStream {
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  static constexpr int kPayloadBytes = kWidth * kHeight * 3;
  static constexpr uint16_t kUnstartedStream = 9;

  // What every stream's packets add up to once the connection has ended.
  struct Totals {
    int32_t streamNumber;
    uint64_t packets;
    uint64_t payloadBytes;
    uint64_t gaps;
  };

  static std::vector<StreamRecord> Records();
  // The start reply, a pause of `graphStartMs` (for a graph to start before the frames), the
  // packets and their faults, then the close.
  static ServerScript StartScript(int graphStartMs);
  // Every byte the start script sends, as one run.
  static std::vector<uint8_t> Bytes();
  static std::vector<Totals> ExpectedTotals();
  // The stray byte and the packet without its marker.
  static constexpr uint64_t kSkippedBytes = 1 + kPacketHeaderSize + kPayloadBytes;
};
