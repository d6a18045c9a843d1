/*
 * Checks each record's head, then its format block, against the received length before reading
 * either, and advances only when both fit.
 */
#include "net/StreamRecords.h"

// A count byte of 0x80 becomes -128, so the first Next answers End.
StreamRecords::StreamRecords(const uint8_t* reply, int32_t length)
    : reply(reply),
      length(length),
      count(length >= kFirstRecordOffset ? static_cast<int8_t>(reply[kReplyCountOffset]) : 0) {}

StreamRecords::Step StreamRecords::Next(StreamDescriptor* record) {
  if (read >= count) return Step::End;
  const uint8_t* at = reply + position;
  const int64_t available = static_cast<int64_t>(length) - position;
  // Tested before the length, so a cut record whose first bytes are already wrong is bad, not one
  // that more bytes could complete.
  if (!HeadIsZero(at, static_cast<int32_t>(available))) return Step::BadHead;
  if (available < kDescriptorHeadSize) {
    neededLength = static_cast<int64_t>(position) + kDescriptorHeadSize;
    return Step::TypeImageCut;
  }
  // cbFormat is unsigned 32-bit: the sum is taken in 64 bits.
  const int64_t end =
      static_cast<int64_t>(position) + kDescriptorHeadSize + ReadLe32(at + kRecordCbFormatOffset);
  if (end > length) {
    neededLength = end;
    return Step::FormatBlockCut;
  }
  record->streamNumber = static_cast<int8_t>(at[kRecordStreamNumberOffset]);
  record->mediaType = ReadMediaTypeImage(at + kRecordImageOffset);
  record->formatBlock = at + kDescriptorHeadSize;
  // The cast loses nothing, since end is at most length here.
  position = static_cast<int32_t>(end);
  ++read;
  return Step::Record;
}

StreamRecords::Step StreamRecords::SkipRest() {
  StreamDescriptor record;
  Step step = Next(&record);
  while (step == Step::Record) step = Next(&record);
  return step;
}
