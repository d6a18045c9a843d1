/*
 * Checks a reply's head, then has StreamRecords step from record to record, and stops at the first
 * defect. A refused step is put into words by looking at the reply's bytes again, so that the
 * fault names the offset where the reply goes wrong. After a failure the records already read stay
 * in the result, while the end offset stays 0.
 */
#include "tools/probe/ReplyWalk.h"

#include <cstdio>

namespace {

std::string Fault(int64_t offset, const std::string& what) {
  return "at offset " + std::to_string(offset) + ": " + what;
}

std::string HexByte(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof(text), "0x%02X", byte);
  return text;
}

// The first of the `available` (at most 3) head bytes at `at` that is not zero, or -1.
int FirstNonZeroHeadByte(const uint8_t* at, int64_t available) {
  for (int i = 0; i < 3 && i < available; ++i) {
    if (at[i] != 0) return i;
  }
  return -1;
}

// Why the record at `position` cannot be read, from the step that refused it.
std::string RecordFault(const uint8_t* reply, int32_t length, int32_t position, int index,
                        StreamRecords::Step step) {
  const std::string record = "record " + std::to_string(index + 1);
  if (step == StreamRecords::Step::BadHead) {
    // BadHead has to mean a non-zero byte among these three, since -1 would put the index before
    // the record. With position 100 and 0x05 at byte 101, bad is 1 and the fault names offset 101.
    const int bad = FirstNonZeroHeadByte(reply + position, length - position);
    return Fault(position + bad, record + " opens with " + HexByte(reply[position + bad]) +
                                     " where 00 00 00 belongs");
  }
  if (step == StreamRecords::Step::TypeImageCut) {
    return Fault(length, record + " ends within its " + std::to_string(kDescriptorHeadSize) +
                             "-byte head: the reply has " + std::to_string(length) + " bytes");
  }
  // Every step not handled above lands here, so a new failing Step needs its own branch before
  // this line.
  const uint32_t cbFormat = ReadLe32(reply + position + kRecordCbFormatOffset);
  return Fault(position + kRecordCbFormatOffset,
               record + "'s format block of " + std::to_string(cbFormat) + " bytes runs past the " +
                   std::to_string(length) + " bytes of the reply");
}

}  // namespace

ReplyWalk ReplyWalk::Of(const uint8_t* reply, int32_t length) {
  ReplyWalk walk;
  if (length < kFirstRecordOffset) {
    walk.fault = Fault(length, "the reply ends within its 4-byte head");
    return walk;
  }
  const int bad = FirstNonZeroHeadByte(reply, length);
  if (bad >= 0) {
    walk.fault =
        Fault(bad, "the reply opens with " + HexByte(reply[bad]) + " where 00 00 00 belongs");
    return walk;
  }
  // The cast makes bytes from 0x80 up negative: 0xFF becomes -1 and is refused below.
  walk.count = static_cast<int8_t>(reply[kReplyCountOffset]);
  if (walk.count < 0) {
    walk.fault =
        Fault(kReplyCountOffset, "the count byte " + HexByte(reply[kReplyCountOffset]) +
                                     " announces " + std::to_string(walk.count) + " streams");
    return walk;
  }
  StreamRecords records(reply, length);
  StreamDescriptor record;
  for (StreamRecords::Step step = records.Next(&record); step != StreamRecords::Step::End;
       step = records.Next(&record)) {
    if (step != StreamRecords::Step::Record) {
      // Position() has to be the start of the refused record here. With two records already read,
      // the index is 2 and the text says record 3.
      walk.fault = RecordFault(reply, length, records.Position(),
                               static_cast<int>(walk.records.size()), step);
      return walk;
    }
    walk.records.push_back(record);
  }
  walk.end = records.Position();
  return walk;
}
