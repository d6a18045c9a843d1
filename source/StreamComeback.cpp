/*
 * Decides whether a playing stream can go on after a reconnection by walking the server's reply
 * for its number and comparing media types field by field. The format block is compared last, once
 * both sizes are known to agree.
 */
#include "source/StreamComeback.h"

#include <cstring>

#include "net/StreamRecords.h"

namespace {

bool SameGuid(const GUID& guid, const WireGuid& wire) {
  return guid.Data1 == wire.data1 && guid.Data2 == wire.data2 && guid.Data3 == wire.data3 &&
         std::memcmp(guid.Data4, wire.data4, sizeof(guid.Data4)) == 0;
}

// The fields a pin keeps of its record; the sender's pointer values mean nothing.
bool SameType(const AM_MEDIA_TYPE& played, const StreamDescriptor& offered) {
  const MediaTypeImage& image = offered.mediaType;
  if (!SameGuid(played.majortype, image.majortype) || !SameGuid(played.subtype, image.subtype) ||
      !SameGuid(played.formattype, image.formattype)) {
    return false;
  }
  if (played.bFixedSizeSamples != static_cast<BOOL>(image.bFixedSizeSamples) ||
      played.bTemporalCompression != static_cast<BOOL>(image.bTemporalCompression) ||
      played.lSampleSize != image.lSampleSize || played.cbFormat != image.cbFormat) {
    return false;
  }
  // The sizes matched above, so one length serves both blocks; an empty block matches without
  // either pointer being read.
  return played.cbFormat == 0 ||
         (played.pbFormat != nullptr &&
          std::memcmp(played.pbFormat, offered.formatBlock, played.cbFormat) == 0);
}

}  // namespace

StreamComeback CompareOffered(int32_t streamNumber, const AM_MEDIA_TYPE& played,
                              const uint8_t* reply, int32_t length) {
  StreamRecords records(reply, length);
  StreamDescriptor record;
  // The walk stops alike at the end and at a broken record, so a stream not found before then
  // counts as Gone.
  while (records.Next(&record) == StreamRecords::Step::Record) {
    if (record.streamNumber != streamNumber) continue;
    return SameType(played, record) ? StreamComeback::Resumed : StreamComeback::TypeChanged;
  }
  return StreamComeback::Gone;
}
