#pragma once

#include <cstdint>

#include "net/WireFormat.h"

// One stream record of a reply. formatBlock points into the reply's bytes.
struct StreamDescriptor {
  int32_t streamNumber;
  MediaTypeImage mediaType;
  const uint8_t* formatBlock;
};

// The stream records of a server reply, read in order and only as far as they fit the received
// bytes. Every reader of a reply's records (the exchanges, the source filter, the comeback check,
// the probe, the fuzzers) walks them through this class. A value type over bytes it does not
// own; one thread uses it at a time.
class StreamRecords {
 public:
  // What one Next found at the walk's position.
  enum class Step {
    Record,          // a whole record; the walk moved past it
    End,             // every record that the reply's count announces has been read
    BadHead,         // the record's bytes 0 to 2 are not all zero (as far as they were received)
    TypeImageCut,    // the reply ends within the record's stream number or type image
    FormatBlockCut,  // the record's format block runs past the end of the reply
  };

  // A reply shorter than its head, or with a negative count, announces no record.
  StreamRecords(const uint8_t* reply, int32_t length);

  // Reads the record at the walk's position into *record and moves past it. Any step but Record
  // leaves the position where it was, and every later Next answers the same.
  Step Next(StreamDescriptor* record);
  // Walks past every whole record that is left; answers the step that ended the walk: End, or
  // why the next record cannot be read.
  Step SkipRest();

  // The count byte, read signed; 0 for a reply shorter than its head.
  int32_t Count() const { return count; }
  // Where the next record opens: after the last whole one read.
  int32_t Position() const { return position; }
  // After a cut record: the reply length at which the part of it that was looked at (its head,
  // or its head and format block) would be whole. May lie past any buffer.
  int64_t NeededLength() const { return neededLength; }

 private:
  const uint8_t* reply;
  int32_t length;
  int32_t count;
  int32_t read = 0;
  int32_t position = kFirstRecordOffset;
  int64_t neededLength = 0;
};
