/*
 * Runs one timed watch over a start connection: the start reply decides which streams are counted,
 * then received bytes go through a PacketAssembler, which hands packets back through OnPacket.
 * Each packet is added to a per-second and a total set of figures; a per-second report prints the
 * first set and clears it, and the last report prints the other. The stream list must be complete
 * before the assembler is built, because its routes come from that list. Received bytes also go to
 * the capture, if one is set.
 */
#include "tools/probe/StreamWatch.h"

#include <algorithm>
#include <memory>

#include "net/PacketReceiver.h"
#include "net/StreamProtocol.h"
#include "net/StreamStatistics.h"
#include "tools/probe/ProbeExit.h"
#include "tools/probe/ReplyWalk.h"

namespace {

// Receives wait this long at most, so that the figures come out on time.
constexpr int kReceivePollMs = 100;
// The library's receive thread ends after this long without data; the watch does too.
constexpr int kSilenceLimitMs = kSocketTimeoutMs;

}  // namespace

StreamWatch::StreamWatch(const Options& options, std::ostream& out, std::ostream& err)
    : options(options), out(out), err(err) {}

int StreamWatch::Run() {
  int32_t selection[kMaxStreams] = {};
  const int32_t count = static_cast<int32_t>(options.selection.size());
  std::copy(options.selection.begin(), options.selection.end(), selection);

  auto reply = std::make_unique<StartReply>();
  TcpSocket socket;
  // Set before the exchange, because Save measures the time of every capture entry from here.
  connectedAt = Clock::now();
  const int32_t started =
      StartExchange(options.address.c_str(), options.port, selection, count, &socket, reply.get());
  // A failed exchange that still brought bytes goes on: they are saved to the capture, and the
  // walk in Start decides whether they make a whole reply.
  if (started != 0 && reply->length == 0) {
    err << "telvoro-probe: the start exchange failed: "
        << (reply->failure == FailureReason::TimedOut ? "no reply in time" : "no reply") << "\n";
    return reply->failure == FailureReason::TimedOut ? kProbeTimedOut : kProbeConnectionLost;
  }
  Save(CaptureEntryKind::Received, reply->bytes, reply->length);
  int32_t recordsEnd = 0;
  const int startedStreams = Start(*reply, &recordsEnd);
  if (startedStreams != kProbeOk) return startedStreams;

  std::vector<uint16_t> packetNumbers;
  for (const Stream& stream : streams) packetNumbers.push_back(stream.packetNumber);
  PacketAssembler assembler(*this, packetNumbers);
  if (!assembler.IsReady()) return kProbeConnectionLost;
  // Bytes after the last record already belong to the packet stream. With a reply of 500 bytes and
  // records ending at 420, the last 80 go to the assembler before the first receive. They are not
  // saved again, since the whole reply was saved above.
  if (reply->length > recordsEnd) {
    assembler.TakeBytes(reply->bytes + recordsEnd, reply->length - recordsEnd);
  }
  const int outcome = ReceiveUntilDone(socket, &assembler);
  Report("total", true, assembler);
  // An earlier failure keeps its own exit code; a failed capture decides the result only when the
  // watch itself ended well.
  if (outcome == kProbeOk && SavingFailed()) return kProbeCaptureFailed;
  return outcome;
}

// Fills the stream list only from a reply whose every record is whole, so a malformed reply leaves
// no streams behind. Records outside the selection are passed over, and their packets count as
// unrouted if they arrive.
int StreamWatch::Start(const StartReply& reply, int32_t* recordsEnd) {
  const ReplyWalk walk = ReplyWalk::Of(reply.bytes, reply.length);
  if (!walk.fault.empty()) {
    err << "telvoro-probe: malformed start reply " << walk.fault << "\n";
    return kProbeMalformedReply;
  }
  int32_t selection[kMaxStreams] = {};
  std::copy(options.selection.begin(), options.selection.end(), selection);
  const int32_t count = static_cast<int32_t>(options.selection.size());
  for (const StreamDescriptor& record : walk.records) {
    if (!IsSelected(selection, count, record.streamNumber)) continue;
    // A number that the reply repeats gets one entry, so its packets are not listed twice.
    const bool known = std::any_of(streams.begin(), streams.end(), [&](const Stream& stream) {
      return stream.number == record.streamNumber;
    });
    if (known) continue;
    Stream stream;
    stream.number = record.streamNumber;
    stream.packetNumber = PacketStreamNumber(record.streamNumber);
    streams.push_back(stream);
  }
  *recordsEnd = walk.end;
  if (!options.json) {
    out << "watching " << streams.size() << " stream" << (streams.size() == 1 ? "" : "s")
        << " of the start reply for " << options.seconds << " s\n";
  }
  return kProbeOk;
}

int StreamWatch::ReceiveUntilDone(const TcpSocket& socket, PacketAssembler* assembler) {
  if (!socket.SetReceiveTimeout(kReceivePollMs)) return kProbeConnectionLost;
  const Clock::time_point begin = Clock::now();
  Clock::time_point lastData = begin;
  int second = 1;
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Reports every second that has passed since the last turn. If a turn comes at 2.1 s with
    // second still 1, both 1 and 2 are printed; the first takes all the figures gathered so far
    // and the other shows zeros.
    for (; second <= options.seconds && now >= begin + std::chrono::seconds(second); ++second) {
      Report(std::to_string(second), false, *assembler);
    }
    if (second > options.seconds) return kProbeOk;
    const int received = socket.Receive(assembler->ReceiveBuffer(), assembler->ReceiveSize());
    if (received > 0) {
      // Saved before the assembler takes the bytes over, since they lie in its own buffer.
      Save(CaptureEntryKind::Received, assembler->ReceiveBuffer(), received);
      assembler->TakeReceived(received);
      lastData = Clock::now();
      continue;
    }
    const bool timedOut = received < 0 && TcpSocket::LastCallTimedOut();
    // A poll that times out only brings the loop back to the clock. The watch gives up when the
    // time since the last data, or since the start if none came, reaches the silence limit.
    if (timedOut && Clock::now() - lastData < std::chrono::milliseconds(kSilenceLimitMs)) continue;
    // Prints the unfinished second before leaving, so that the per-second lines account for all
    // the packets in the total. A connection closed at 2.4 s gives a line for second 3 that covers
    // 0.4 s.
    Report(std::to_string(second), false, *assembler);
    if (received == 0) {
      Save(CaptureEntryKind::ServerClosed, nullptr, 0);
      err << "telvoro-probe: the server closed the connection\n";
      return kProbeConnectionLost;
    }
    if (timedOut) {
      err << "telvoro-probe: no data for " << kSilenceLimitMs / 1000
          << " s: the library's receive ends here\n";
      return kProbeTimedOut;
    }
    err << "telvoro-probe: the connection failed\n";
    return kProbeConnectionLost;
  }
}

// Called by the assembler while it takes bytes, so on the thread that runs the watch; the counters
// need no lock.
void StreamWatch::OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) {
  for (Stream& stream : streams) {
    if (stream.packetNumber != streamNumber) continue;
    const int32_t frameNumber = static_cast<int32_t>(ReadPacketHeader(bytes).frameNumber);
    // The gap test needs the previous frame number, so it comes before the update in the next
    // line.
    const bool gap = IsFrameGap(stream.lastFrameNumber, frameNumber);
    stream.lastFrameNumber = frameNumber;
    for (Figures* figures : {&stream.second, &stream.total}) {
      ++figures->packets;
      // Payload leaves out the packet header, while the largest packet below is measured with it.
      figures->payloadBytes += static_cast<uint64_t>(length - kPacketHeaderSize);
      if (gap) ++figures->gaps;
      figures->largestPacket = std::max(figures->largestPacket, static_cast<uint32_t>(length));
    }
    return;
  }
  ++unroutedPackets;
  ++unroutedInSecond;
}

void StreamWatch::Save(CaptureEntryKind kind, const uint8_t* bytes, int32_t length) {
  if (options.capture == nullptr) return;
  const auto since =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - connectedAt).count();
  if (!options.capture->Write(kind, static_cast<uint64_t>(since), bytes,
                              static_cast<uint32_t>(length))) {
    // Remembered instead of ending the watch: figures go on, later entries are still tried, and
    // Run looks at the flag at the end.
    captureFailed = true;
  }
}

bool StreamWatch::SavingFailed() const {
  if (captureFailed) err << "telvoro-probe: the capture file could not be written\n";
  return captureFailed;
}

void StreamWatch::Report(const std::string& period, bool total, const PacketAssembler& assembler) {
  // The assembler's count only has a running total, so a second's share is the difference from the
  // last report: 150 now and 120 then gives 30.
  const uint64_t skipped =
      total ? assembler.SkippedBytes() : assembler.SkippedBytes() - skippedAtLastReport;
  const uint64_t unrouted = total ? unroutedPackets : unroutedInSecond;
  const char* perSecond = total ? "" : "/s";
  if (options.json) {
    // The period goes out unquoted as a JSON number, so a per-second caller must pass digits; for
    // the total the argument is not used.
    out << "{\"period\":" << (total ? "\"total\"" : period) << ",\"streams\":[";
  }
  bool first = true;
  for (Stream& stream : streams) {
    const Figures& figures = total ? stream.total : stream.second;
    if (options.json) {
      out << (first ? "" : ",") << "{\"number\":" << stream.number
          << ",\"packets\":" << figures.packets << ",\"payloadBytes\":" << figures.payloadBytes
          << ",\"gaps\":" << figures.gaps << ",\"largestPacket\":" << figures.largestPacket << "}";
    } else {
      out << (total ? "total" : period + " s") << "  stream " << stream.number << ": "
          << figures.packets << " packets" << perSecond << ", " << figures.payloadBytes
          << " payload bytes" << perSecond << ", " << figures.gaps << " gaps, largest packet "
          << figures.largestPacket << " bytes\n";
    }
    first = false;
    if (!total) stream.second = Figures();
  }
  if (options.json) {
    out << "],\"skippedBytes\":" << skipped << ",\"unroutedPackets\":" << unrouted << "}\n";
  } else {
    out << (total ? "total" : period + " s") << "  all: " << skipped
        << " bytes skipped by the marker scan, " << unrouted << " packets of no started stream\n";
  }
  // Starts the next second from zero. The total report skips this and leaves all counters as they
  // are.
  if (!total) {
    skippedAtLastReport = assembler.SkippedBytes();
    unroutedInSecond = 0;
  }
}
