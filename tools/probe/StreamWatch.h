#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "net/PacketAssembler.h"
#include "net/StreamProtocol.h"
#include "tools/capture/CaptureWriter.h"

// telvoro-probe --watch: starts streams as the library does (the start exchange, then the
// packets reassembled by the library's own PacketAssembler, one route per selected stream of
// the start reply) and prints each stream's figures once a second and in total: packets,
// payload bytes, frame number gaps counted as the library counts them, the largest packet, and
// the bytes that the marker scan skipped. So the totals are what the library's statistics show
// for the same bytes. Owned and run by the probe's thread.
class StreamWatch : private PacketAssembler::Sink {
 public:
  struct Options {
    std::string address;
    int32_t port = 0;
    std::vector<int32_t> selection;  // at most eight
    int seconds = 0;
    bool json = false;
    CaptureWriter* capture = nullptr;  // when set, what the start connection brings is saved
  };

  StreamWatch(const Options& options, std::ostream& out, std::ostream& err);

  // Watches for the given seconds; a ProbeExit code.
  int Run();

 private:
  using Clock = std::chrono::steady_clock;

  struct Figures {
    uint64_t packets = 0;
    uint64_t payloadBytes = 0;
    uint64_t gaps = 0;
    uint32_t largestPacket = 0;
  };

  struct Stream {
    int32_t number;
    uint16_t packetNumber;
    int32_t lastFrameNumber = 0;
    Figures second;
    Figures total;
  };

  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override;

  // Starts the streams; a ProbeExit code, and the reply's bytes after its records.
  int Start(const StartReply& reply, int32_t* recordsEnd);
  int ReceiveUntilDone(const TcpSocket& socket, PacketAssembler* assembler);
  void Save(CaptureEntryKind kind, const uint8_t* bytes, int32_t length);
  bool SavingFailed() const;
  void Report(const std::string& period, bool total, const PacketAssembler& assembler);

  const Options options;
  std::ostream& out;
  std::ostream& err;
  std::vector<Stream> streams;
  uint64_t unroutedPackets = 0;
  uint64_t unroutedInSecond = 0;
  uint64_t skippedAtLastReport = 0;
  bool captureFailed = false;
  Clock::time_point connectedAt;
};
