#include "net/StreamRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_support/PacketBytes.h"
#include "test_support/ReplyBytes.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(StreamRecordsWalk, ReadsEveryFieldAtItsOffsetAndStepsByCbFormat) {
  const Bytes reply = Concat({ReplyHead(2), HandMadeRecord(0xFE, 5), HandMadeRecord(0x03, 0)});
  const int32_t length = static_cast<int32_t>(reply.size());
  StreamRecords records(reply.data(), length);
  StreamDescriptor first;
  ASSERT_EQ(records.Next(&first), StreamRecords::Step::Record);
  EXPECT_EQ(first.streamNumber, -2);
  ExpectGuid(first.mediaType.majortype, 0x10);
  ExpectGuid(first.mediaType.subtype, 0x30);
  ExpectGuid(first.mediaType.formattype, 0x50);
  EXPECT_EQ(first.mediaType.bFixedSizeSamples, 0x01020304u);
  EXPECT_EQ(first.mediaType.bTemporalCompression, 0x05060708u);
  EXPECT_EQ(first.mediaType.lSampleSize, 0x090A0B0Cu);
  EXPECT_EQ(first.mediaType.cbFormat, 5u);
  EXPECT_EQ(first.formatBlock, reply.data() + 4 + kDescriptorHeadSize);
  EXPECT_EQ(records.Position(), 4 + kDescriptorHeadSize + 5);

  StreamDescriptor second;
  ASSERT_EQ(records.Next(&second), StreamRecords::Step::Record);
  EXPECT_EQ(second.streamNumber, 3);
  EXPECT_EQ(second.mediaType.cbFormat, 0u);
  EXPECT_EQ(records.Position(), length);
  EXPECT_EQ(records.Next(&second), StreamRecords::Step::End);
}

TEST(StreamRecordsWalk, ReplyBuilderWritesTheWireLayout) {
  const Bytes handMade = Concat({ReplyHead(1), HandMadeRecord(0xFE, 5, 0)});
  StreamRecords records(handMade.data(), static_cast<int32_t>(handMade.size()));
  StreamDescriptor parsed;
  ASSERT_EQ(records.Next(&parsed), StreamRecords::Step::Record);
  const StreamRecord record{-2, parsed.mediaType,
                            Bytes(parsed.formatBlock, parsed.formatBlock + 5)};
  EXPECT_EQ(BuildStreamReply({record}), handMade);
}

// Each case stops the walk at its second record, after a whole first one; the step that stops
// it stays put, so that a caller that asks again is not walked past the fault.
TEST(StreamRecordsWalk, StopsAtTheFirstRecordThatDoesNotFit) {
  using Step = StreamRecords::Step;
  const Bytes first = PlainRecord(1, 2);
  const int32_t second = static_cast<int32_t>(4 + first.size());
  Bytes headNotZero = Concat({ReplyHead(2), first, PlainRecord(2)});
  headNotZero[second + 1] = 1;
  Bytes hugeFormat = Concat({ReplyHead(2), first, PlainRecord(2)});
  Put32(&hugeFormat, second + 68, 0xFFFFFFF0);
  const Bytes withFormat = Concat({ReplyHead(2), first, PlainRecord(2, 5)});
  const struct {
    const char* name;
    Bytes reply;
    int32_t length;
    Step step;
    int64_t neededLength;
  } cases[] = {
      {"head byte 1 set", headNotZero, static_cast<int32_t>(headNotZero.size()), Step::BadHead, 0},
      {"head byte 1 set, the rest not received", headNotZero, second + 2, Step::BadHead, 0},
      {"cut within the head's zeros", withFormat, second + 2, Step::TypeImageCut,
       second + kDescriptorHeadSize},
      {"type image cut short", withFormat, second + kDescriptorHeadSize - 1, Step::TypeImageCut,
       second + kDescriptorHeadSize},
      {"format block cut short", withFormat, second + kDescriptorHeadSize + 4, Step::FormatBlockCut,
       second + kDescriptorHeadSize + 5},
      {"cbFormat near 4 GiB", hugeFormat, static_cast<int32_t>(hugeFormat.size()),
       Step::FormatBlockCut, int64_t{second} + kDescriptorHeadSize + 0xFFFFFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRecords records(c.reply.data(), c.length);
    StreamDescriptor record;
    ASSERT_EQ(records.Next(&record), Step::Record);
    EXPECT_EQ(records.Next(&record), c.step);
    EXPECT_EQ(records.Next(&record), c.step);
    EXPECT_EQ(records.Position(), second);
    if (c.step != Step::BadHead) {
      EXPECT_EQ(records.NeededLength(), c.neededLength);
    }
  }
}

// A reply that announces no record reads none, whatever bytes follow its head.
TEST(StreamRecordsWalk, ReadsNothingFromAReplyThatAnnouncesNoRecord) {
  const Bytes record = PlainRecord(1);
  const struct {
    const char* name;
    Bytes reply;
    int32_t length;
    int32_t count;
  } cases[] = {
      {"nothing received", Concat({ReplyHead(1), record}), 0, 0},
      {"cut within the reply's head", Concat({ReplyHead(1), record}), 3, 0},
      {"count 0", Concat({ReplyHead(0), record}), 4 + kDescriptorHeadSize, 0},
      {"count -1", Concat({ReplyHead(0xFF), record}), 4 + kDescriptorHeadSize, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRecords records(c.reply.data(), c.length);
    StreamDescriptor read;
    EXPECT_EQ(records.Count(), c.count);
    EXPECT_EQ(records.Next(&read), StreamRecords::Step::End);
    EXPECT_EQ(records.Position(), 4);
  }
}

}  // namespace
