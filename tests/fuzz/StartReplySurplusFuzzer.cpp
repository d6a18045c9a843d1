// Plays the start exchange's reply and the packets after it the way the library takes them: the
// reply's first receive (of any size) may take packet bytes along, further receives ask only for
// the bytes the reply still lacks, the records are walked as the filter walks them, and whatever
// the receives took past the last record goes to the assembler before the packet stream's own
// receives. The reply is well formed and the packets are whole, of the started streams and free
// of stray markers, so every packet must arrive whole and in order, however the bytes were split.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "net/PacketAssembler.h"
#include "net/PacketReceiver.h"
#include "net/StreamProtocol.h"
#include "net/StreamRecords.h"
#include "net/WireFormat.h"
#include "tools/stream_server/WireBuilder.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using fuzz::Bytes;
using fuzz::Check;
using fuzz::CleanPacket;
using fuzz::InputReader;

class RecordingSink final : public PacketAssembler::Sink {
 public:
  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override {
    Check(streamNumber == ReadPacketHeader(bytes).streamNumber);
    routed.emplace_back(bytes, bytes + length);
  }

  std::vector<Bytes> routed;
};

// The reply as the exchange receives it: the first receive takes up to `first` bytes of the
// wire, then each further receive takes exactly the bytes the records still lack.
int32_t ReceiveReply(const Bytes& wire, size_t first, uint8_t* buffer) {
  int32_t length = static_cast<int32_t>(std::min({first, wire.size(), size_t{kReplyBufferSize}}));
  std::copy_n(wire.begin(), length, buffer);
  for (int32_t missing = MissingReplyBytes(buffer, length); missing > 0;
       missing = MissingReplyBytes(buffer, length)) {
    const int32_t taken = std::min(missing, static_cast<int32_t>(wire.size()) - length);
    if (taken <= 0) break;
    std::copy_n(wire.begin() + length, taken, buffer + length);
    length += taken;
  }
  return length;
}

}  // namespace

// The input: a record count byte (0 to 8), then per record a stream number byte and a format
// length byte; a 2-byte first receive size; then steps of a selector byte and operands:
//   even: a packet of the record whose index is the next byte (modulo the count), with a 2-byte
//         payload length;
//   odd: one receive of up to 1 + (2-byte value % 65536) bytes of the packet stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const int recordCount = input.Byte() % (kMaxStreams + 1);
  std::vector<StreamRecord> records;
  for (int i = 0; i < recordCount; ++i) {
    const auto number = static_cast<int8_t>(input.Byte());
    records.push_back(StreamRecord{number, MediaTypeImage{}, Bytes(input.Byte(), 0x22)});
  }
  const Bytes reply = BuildStreamReply(records);
  const size_t firstReceive = 1 + input.Value(2);

  Bytes wire = reply;
  std::vector<Bytes> sent;
  std::vector<size_t> receives;
  uint32_t frame = 0;
  while (!input.AtEnd()) {
    if (input.Byte() % 2 == 0) {
      if (records.empty()) continue;
      const StreamRecord& record = records[input.Byte() % records.size()];
      const uint32_t payloadLength = input.Value(2) % 3000;
      Bytes packet = CleanPacket(frame++, PacketStreamNumber(record.streamNumber), payloadLength);
      wire.insert(wire.end(), packet.begin(), packet.end());
      sent.push_back(std::move(packet));
    } else {
      receives.push_back(1 + input.Value(2) % kReceiveSize);
    }
  }

  auto buffer = std::make_unique<uint8_t[]>(kReplyBufferSize);
  const int32_t length = ReceiveReply(wire, firstReceive, buffer.get());
  // The filter's walk over the records; the reply is whole, so it ends where the reply does.
  StreamRecords walk(buffer.get(), length);
  std::vector<uint16_t> started;
  StreamDescriptor descriptor;
  StreamRecords::Step step = walk.Next(&descriptor);
  for (; step == StreamRecords::Step::Record; step = walk.Next(&descriptor)) {
    started.push_back(PacketStreamNumber(descriptor.streamNumber));
  }
  Check(step == StreamRecords::Step::End);
  const int32_t position = walk.Position();
  Check(position == static_cast<int32_t>(reply.size()));

  RecordingSink sink;
  PacketAssembler assembler(sink, started);
  Check(assembler.IsReady());
  if (length > position) assembler.TakeBytes(buffer.get() + position, length - position);
  size_t received = static_cast<size_t>(length);
  for (size_t i = 0; received < wire.size(); ++i) {
    const size_t wanted = i < receives.size() ? receives[i] : kReceiveSize;
    const size_t count =
        std::min({wanted, static_cast<size_t>(assembler.ReceiveSize()), wire.size() - received});
    std::copy_n(wire.begin() + received, count, assembler.ReceiveBuffer());
    assembler.TakeReceived(static_cast<int32_t>(count));
    received += count;
  }
  Check(sink.routed == sent);
  return 0;
}
