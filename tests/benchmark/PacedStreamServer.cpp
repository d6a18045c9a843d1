/*
 * Answers stream requests over a socket and sends numbered frames at a steady pace, noting when
 * each send finished. Each connection runs Serve: it reads one request, replies with the stream
 * records and, unless that was a query, goes on to SendFrames, which holds back until Go. The
 * results are published under the lock together with sent, so the owner must read them only after
 * WaitUntilSent has returned true.
 */
#include "tests/benchmark/PacedStreamServer.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "net/WireFormat.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

constexpr int kGoStepMs = 20;

bool IsQuery(const std::vector<uint8_t>& request) {
  // Leaves out the literal's closing zero byte, and needs a request at least as long as the text.
  return std::memcmp(request.data(), kQueryRequestText, sizeof(kQueryRequestText) - 1) == 0;
}

// A payload of its own per stream, so that a packet routed to the wrong pin would show.
std::vector<uint8_t> StreamPacket(int stream) {
  std::vector<uint8_t> payload(PacedStreamServer::kPayloadLength);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(stream * 37 + i);
  return BuildPacket(0, static_cast<uint16_t>(stream), payload);
}

}  // namespace

PacedStreamServer::PacedStreamServer(int streams, int framesPerSecond, int seconds, Clip clip,
                                     int firstStream)
    : streams(streams),
      framesPerSecond(framesPerSecond),
      framesMeant(framesPerSecond * seconds),
      clip(std::move(clip)),
      firstStream(firstStream) {}

bool PacedStreamServer::Start() {
  return listener.Start(
      0, [this](ServerSocket connection, int, const StopSignal& stop) { Serve(connection, stop); });
}

void PacedStreamServer::Go() {
  {
    // Setting the flag under the lock keeps a waiter from missing it between its test and its
    // wait.
    std::lock_guard<std::mutex> lock(guard);
    go = true;
  }
  changed.notify_all();
}

bool PacedStreamServer::WaitUntilSent(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(guard);
  return changed.wait_for(lock, limit, [this] { return sent; });
}

void PacedStreamServer::Serve(ServerSocket& connection, const StopSignal& stop) {
  std::vector<uint8_t> request(kRequestSize);
  size_t received = 0;
  if (connection.ReceiveAll(request.data(), request.size(), &received, stop) !=
      ServerSocket::Outcome::Done) {
    return;
  }
  std::vector<StreamRecord> records;
  for (int i = 0; i < streams; ++i) {
    const auto number = static_cast<int8_t>(firstStream + i);
    records.push_back(clip.empty() ? Rgb24VideoRecord(number, kWidth, kHeight, framesPerSecond)
                                   : H264VideoRecord(number, kWidth, kHeight, framesPerSecond));
  }
  const std::vector<uint8_t> reply = BuildStreamReply(records);
  if (connection.SendAll(reply.data(), reply.size(), stop) != ServerSocket::Outcome::Done) return;
  if (IsQuery(request)) return;
  SendFrames(connection, stop);
}

bool PacedStreamServer::WaitForGo(const StopSignal& stop) {
  std::unique_lock<std::mutex> lock(guard);
  while (!go) {
    if (stop.IsRaised()) return false;
    // The wait is timed so that a raised stop is noticed within about 20 ms even if Go is never
    // called.
    changed.wait_for(lock, std::chrono::milliseconds(kGoStepMs));
  }
  return true;
}

// The stamps are gathered in locals and handed over at the end, also when the client went away
// early, so that WaitUntilSent always ends.
void PacedStreamServer::SendFrames(ServerSocket& connection, const StopSignal& stop) {
  std::vector<std::vector<Clock::time_point>> stamps(streams,
                                                     std::vector<Clock::time_point>(framesMeant));
  Clock::duration lag{};
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < streams; ++i) packets.push_back(StreamPacket(firstStream + i));
  std::vector<std::vector<uint8_t>> clipPackets;
  // These packets are shared by all streams, so the frame and stream numbers are written in before
  // each send.
  for (const std::vector<uint8_t>& unit : clip) clipPackets.push_back(BuildPacket(0, 0, unit));

  if (WaitForGo(stop)) {
    const auto period = std::chrono::nanoseconds(1000000000LL / framesPerSecond);
    // Bounds the run in time as well as in frames: after late sends the ticks reach this end
    // first, and the remaining frames are dropped.
    const Clock::time_point end = Clock::now() + period * framesMeant;
    Clock::time_point tick = Clock::now();
    for (int32_t frame = 1; frame <= framesMeant && tick < end; ++frame) {
      bool open = true;
      for (int i = 0; i < streams && open; ++i) {
        // With a clip of 3 units, frames 1 to 4 take units 0, 1, 2 and 0.
        std::vector<uint8_t>& packet =
            clip.empty() ? packets[i] : clipPackets[static_cast<size_t>(frame - 1) % clip.size()];
        WriteLe32(packet.data() + kFrameNumberOffset, static_cast<uint32_t>(frame));
        WriteLe16(packet.data() + kStreamNumberOffset, static_cast<uint16_t>(firstStream + i));
        open =
            connection.SendAll(packet.data(), packet.size(), stop) == ServerSocket::Outcome::Done;
        if (!open) break;
        stamps[i][frame - 1] = Clock::now();
        // Measured from the shared tick, so a later stream's lag includes the sends of the streams
        // before it.
        lag = std::max(lag, stamps[i][frame - 1] - tick);
      }
      if (!open) break;
      // A client that fell behind gets the next frame at once, not a burst of missed ones.
      tick = std::max(tick + period, Clock::now());
      // With a 33 ms period and a tick at 100 ms, sends ending at 150 ms make the next tick 150,
      // not 133, and this returns at once; the one after is due at 183.
      std::this_thread::sleep_until(tick);
    }
  }
  {
    std::lock_guard<std::mutex> lock(guard);
    sentAt = std::move(stamps);
    maxLag = lag;
    sent = true;
  }
  changed.notify_all();
}
