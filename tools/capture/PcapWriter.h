#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Writes a pcap file (microsecond time stamps, Ethernet frames) of IPv4 TCP segments between
// loopback endpoints, for reading a capture in Wireshark or tshark. Checksums are left zero,
// as on a loopback interface that offloads them. Used by one thread.
class PcapWriter {
 public:
  // The TCP flags that the writer's users send.
  static constexpr uint8_t kFin = 0x01;
  static constexpr uint8_t kSyn = 0x02;
  static constexpr uint8_t kPush = 0x08;
  static constexpr uint8_t kAck = 0x10;
  // The most payload one segment carries, so that its IPv4 length fits 16 bits.
  static constexpr size_t kMaxSegmentPayload = 65495;

  struct Segment {
    uint16_t sourcePort;
    uint16_t destinationPort;
    uint32_t sequence;
    uint32_t acknowledgement;
    uint8_t flags;
  };

  // Creates (or empties) `path` and writes the file header; IsOpen tells whether it could.
  explicit PcapWriter(const std::string& path);

  bool IsOpen() const { return file != nullptr; }
  // One frame holding `segment` with `length` (at most kMaxSegmentPayload) bytes of payload,
  // at `microseconds` after the epoch. False once a write has failed.
  bool Write(uint64_t microseconds, const Segment& segment, const uint8_t* payload, size_t length);

 private:
  struct FileCloser {
    void operator()(std::FILE* open) const { std::fclose(open); }
  };

  std::unique_ptr<std::FILE, FileCloser> file;
  uint16_t nextIdentification = 1;
  bool failed = false;
};
