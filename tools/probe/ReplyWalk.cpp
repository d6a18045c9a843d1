/*
 * Reads a reply's head and then its announced records, and words the first fault found with its
 * byte offset. ReplyWalk::Of leaves the parsing of a record to NextStreamDescriptor; when that
 * refuses one, RecordFault inspects the same bytes again to find out why. Records read before a
 * fault stay in the result, while end stays 0.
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

// Why the record at `position` cannot be read, when NextStreamDescriptor refused it.
std::string RecordFault(const uint8_t* reply, int32_t length, int32_t position, int index) {
  const std::string record = "record " + std::to_string(index + 1);
  const int64_t available = length - position;
  const int bad = FirstNonZeroHeadByte(reply + position, available);
  // The order of the tests matters: a wrong opening byte is reported even when the head is cut
  // short, and the format size is read only once the whole head is known to be there. A record at
  // 4 whose third byte is not zero gives offset 4 + 2 = 6.
  if (bad >= 0) {
    return Fault(position + bad, record + " opens with " + HexByte(reply[position + bad]) +
                                     " where 00 00 00 belongs");
  }
  if (available < kDescriptorHeadSize) {
    // The offset is the reply's length, where the first missing byte would be.
    return Fault(length, record + " ends within its " + std::to_string(kDescriptorHeadSize) +
                             "-byte head: the reply has " + std::to_string(length) + " bytes");
  }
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
  // Read signed, so 0xFF announces -1 streams and is refused; 0 is valid and gives no records.
  walk.count = static_cast<int8_t>(reply[kReplyCountOffset]);
  if (walk.count < 0) {
    walk.fault =
        Fault(kReplyCountOffset, "the count byte " + HexByte(reply[kReplyCountOffset]) +
                                     " announces " + std::to_string(walk.count) + " streams");
    return walk;
  }
  int32_t position = kFirstRecordOffset;
  for (int i = 0; i < walk.count; ++i) {
    StreamDescriptor record;
    if (!NextStreamDescriptor(reply, length, &position, &record)) {
      walk.fault = RecordFault(reply, length, position, i);
      return walk;
    }
    walk.records.push_back(record);
  }
  walk.end = position;
  return walk;
}
