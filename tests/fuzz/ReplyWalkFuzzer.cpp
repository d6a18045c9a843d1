// Walks arbitrary bytes as a stream server's reply, the way the exchanges and the source filter
// do, and checks that no record is read past the received bytes and that the receive loop's
// "bytes still missing" answer agrees with the walk.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/StreamProtocol.h"
#include "net/StreamRecords.h"
#include "tests/fuzz/FuzzInput.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t length = 0;
  const std::unique_ptr<uint8_t[]> reply = fuzz::ReplyBytes(data, size, &length);

  const int32_t missing = MissingReplyBytes(reply.get(), length);
  Check(missing >= 0 && length + missing <= kReplyBufferSize);
  if (length < 4) return 0;

  StreamRecords records(reply.get(), length);
  StreamRecords::Step step = StreamRecords::Step::Record;
  while (step == StreamRecords::Step::Record) {
    const int32_t before = records.Position();
    StreamDescriptor descriptor;
    step = records.Next(&descriptor);
    if (step != StreamRecords::Step::Record) {
      Check(records.Position() == before);
      break;
    }
    const int32_t position = records.Position();
    Check(position >= before + kDescriptorHeadSize && position <= length);
    Check(descriptor.formatBlock == reply.get() + before + kDescriptorHeadSize);
    Check(descriptor.formatBlock + descriptor.mediaType.cbFormat == reply.get() + position);
    Check(descriptor.streamNumber >= -128 && descriptor.streamNumber <= 127);
  }
  const bool walkedAll = step == StreamRecords::Step::End;
  // Bytes still missing means some announced record is not whole yet.
  if (missing > 0 && reply[0] == 0 && reply[1] == 0 && reply[2] == 0) Check(!walkedAll);
  return 0;
}
