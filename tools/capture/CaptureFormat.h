#pragma once

#include <cstdint>

// The capture file that telvoro-probe --capture writes and telvoro-stream-server --replay
// reads: what a stream server sent to one probe, enough to answer a client again the same way.
//
// The file opens with the eight bytes "TLVRCAP1". Entries follow to the end of the file, each a
// 13-byte head (its kind as one byte, a 64-bit time in microseconds since the start
// connection was made, a 32-bit length; little-endian) and `length` bytes:
//   QueryReply     the bytes of the query exchange's reply (time 0)
//   StartRequest   the 512 bytes of the start request that the probe sent (time 0)
//   Received       the bytes of one receive on the start connection, at the time it returned;
//                  the first holds the start reply and whatever came with it
//   ServerClosed   the server closed the start connection (no bytes)
// A capture whose last entry is not ServerClosed ended with the connection still open.

constexpr char kCaptureMagic[] = "TLVRCAP1";
constexpr int kCaptureMagicSize = 8;
constexpr int kCaptureEntryHeadSize = 13;
// Larger entries are refused when read: no receive or reply comes near it.
constexpr uint32_t kMaxCaptureEntryBytes = 16u << 20;

enum class CaptureEntryKind : uint8_t {
  QueryReply = 1,
  StartRequest = 2,
  Received = 3,
  ServerClosed = 4,
};
