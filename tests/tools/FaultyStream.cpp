#include "tests/tools/FaultyStream.h"

#include "tools/stream_server/FramePainter.h"

namespace {

constexpr int kFrameGapMs = 40;
constexpr int kSplitPauseMs = 100;

std::vector<uint8_t> Frame(uint16_t stream, int32_t frameNumber) {
  FramePainter painter(FaultyStream::kWidth, FaultyStream::kHeight, stream);
  std::vector<uint8_t> picture;
  painter.Paint(frameNumber, &picture);
  return BuildPacket(frameNumber, stream, picture);
}

// The sends after the start reply and its pause, in order, with the pause before each.
struct Send {
  int pauseMs;
  std::vector<uint8_t> bytes;
};

std::vector<Send> Sends() {
  const std::vector<uint8_t> split = Frame(1, 3);
  std::vector<uint8_t> unmarked = Frame(1, 4);
  unmarked[kMarkerSize - 1] = 0x00;
  return {
      {0, Frame(1, 1)},
      {0, Frame(2, 1)},
      {kFrameGapMs, Frame(1, 2)},
      {0, {0x5A}},  // a stray byte where the next marker belongs
      {0, Frame(2, 2)},
      {kFrameGapMs, std::vector<uint8_t>(split.begin(), split.begin() + 2)},
      {kSplitPauseMs, std::vector<uint8_t>(split.begin() + 2, split.end())},
      {0, Frame(2, 3)},
      {0, unmarked},  // frame 4 comes without its marker: a gap
      {kFrameGapMs, Frame(1, 5)},
      {0, Frame(2, 4)},
      {0, BuildPacket(1, FaultyStream::kUnstartedStream, std::vector<uint8_t>(16, 0x11))},
      {kFrameGapMs, Frame(1, 6)},
      {0, Frame(2, 5)},
  };
}

}  // namespace

std::vector<StreamRecord> FaultyStream::Records() {
  return {Rgb24VideoRecord(1, kWidth, kHeight, 25), Rgb24VideoRecord(2, kWidth, kHeight, 25)};
}

ServerScript FaultyStream::StartScript(int graphStartMs) {
  ServerScript script;
  script.Send(BuildStreamReply(Records())).Pause(graphStartMs);
  for (Send& send : Sends()) {
    if (send.pauseMs > 0) script.Pause(send.pauseMs);
    script.Send(std::move(send.bytes));
  }
  // Time for the last packets to be taken before the close.
  return script.Pause(200).Close();
}

std::vector<uint8_t> FaultyStream::Bytes() {
  std::vector<uint8_t> all = BuildStreamReply(Records());
  for (const Send& send : Sends()) all.insert(all.end(), send.bytes.begin(), send.bytes.end());
  return all;
}

std::vector<FaultyStream::Totals> FaultyStream::ExpectedTotals() {
  return {{1, 5, 5 * kPayloadBytes, 1}, {2, 5, 5 * kPayloadBytes, 0}};
}
