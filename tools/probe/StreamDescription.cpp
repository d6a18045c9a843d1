/*
 * Turns a stream record into named, printable fields and writes them as text or JSON.
 * StreamDescription::Of looks up the GUID names first, because the format type's name decides
 * whether and where ReadPicture finds a bitmap header in the format block. Both printers work from
 * the finished description alone and leave out the picture's fields when hasPicture is false.
 */
#include "tools/probe/StreamDescription.h"

#include <cstdio>

#include "tools/probe/MediaTypeNames.h"

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr double kReferenceTimePerSecond = 10000000.0;

StreamDescription::NamedGuid Named(const WireGuid& guid, const std::string& name) {
  return StreamDescription::NamedGuid{GuidText(guid), name};
}

// The bitmap header's offset in the format block, or -1 when the block carries none whole.
int BitmapHeaderOffset(const std::string& formatName, uint32_t formatBytes) {
  int offset = -1;
  if (formatName == "FORMAT_VideoInfo") offset = VideoInfoLayout::kBitmapHeader;
  if (formatName == "FORMAT_VideoInfo2") offset = VideoInfoLayout::kBitmapHeader2;
  // A block too short for the whole bitmap header counts as having none, which keeps ReadPicture's
  // reads inside the block.
  if (offset < 0 || formatBytes < static_cast<uint32_t>(offset + BitmapHeaderLayout::kBytes)) {
    return -1;
  }
  return offset;
}

// bitmapOffset must come from BitmapHeaderOffset, as nothing is checked here. The frame time is
// read relative to the start of the block, not the bitmap header, because both video formats keep
// it at the same place.
void ReadPicture(const uint8_t* format, int bitmapOffset, StreamDescription* stream) {
  using Bitmap = BitmapHeaderLayout;
  const uint8_t* bitmap = format + bitmapOffset;
  stream->hasPicture = true;
  stream->avgTimePerFrame =
      static_cast<int64_t>(ReadLe64(format + VideoInfoLayout::kAvgTimePerFrame));
  stream->width = static_cast<int32_t>(ReadLe32(bitmap + Bitmap::kWidth));
  // Signed, because a bitmap height can be negative, for rows stored top down.
  stream->height = static_cast<int32_t>(ReadLe32(bitmap + Bitmap::kHeight));
  stream->bitCount = ReadLe16(bitmap + Bitmap::kBitCount);
  const uint32_t compression = ReadLe32(bitmap + Bitmap::kCompression);
  // The subtype's code wins. BI_RGB and BI_BITFIELDS are plain numbers, not character codes, so
  // they give no FOURCC.
  if (stream->fourcc.empty() && compression != kBiRgb && compression != kBiBitfields) {
    stream->fourcc = FourccText(compression);
  }
}

// Escapes quotes and backslashes, which is enough for the GUID texts, known names and printable
// codes passed here.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonName(const StreamDescription::NamedGuid& guid) {
  return "{\"guid\":" + JsonString(guid.guid) +
         ",\"name\":" + (guid.name.empty() ? "null" : JsonString(guid.name)) + "}";
}

std::string InWords(const StreamDescription::NamedGuid& guid) {
  return guid.name.empty() ? guid.guid : guid.name;
}

}  // namespace

StreamDescription StreamDescription::Of(const StreamDescriptor& record) {
  const MediaTypeImage& type = record.mediaType;
  // The braces zero the plain fields, so a stream without a picture has hasPicture false and an
  // avgTimePerFrame of 0.
  StreamDescription stream{};
  stream.number = record.streamNumber;
  stream.packetNumber = PacketStreamNumber(record.streamNumber);
  stream.majortype = Named(type.majortype, KnownGuidName(type.majortype));
  stream.subtype = Named(type.subtype, SubtypeName(type.subtype));
  stream.formattype = Named(type.formattype, KnownGuidName(type.formattype));
  // SubtypeFourcc gives 0 for other GUIDs, and zero bytes are not printable, so the text is then
  // empty. It must be set before ReadPicture, which fills an empty one from the compression.
  stream.fourcc = FourccText(SubtypeFourcc(type.subtype));
  stream.fixedSizeSamples = type.bFixedSizeSamples != 0;
  stream.temporalCompression = type.bTemporalCompression != 0;
  stream.sampleSize = type.lSampleSize;
  stream.formatBytes = type.cbFormat;
  const int bitmapOffset = BitmapHeaderOffset(stream.formattype.name, type.cbFormat);
  if (bitmapOffset >= 0) ReadPicture(record.formatBlock, bitmapOffset, &stream);
  return stream;
}

double StreamDescription::FramesPerSecond() const {
  // A time of 400000 gives 10000000 / 400000 = 25; zero and negative times give 0 instead of a
  // division.
  return avgTimePerFrame > 0 ? kReferenceTimePerSecond / static_cast<double>(avgTimePerFrame) : 0.0;
}

void StreamDescription::PrintText(std::ostream& out) const {
  char rate[64];
  std::snprintf(rate, sizeof(rate), "%.3f", FramesPerSecond());
  out << "stream " << number << " (packets carry " << packetNumber << ")\n";
  out << "  major type            " << InWords(majortype) << "\n";
  out << "  subtype               " << InWords(subtype) << "\n";
  out << "  format type           " << InWords(formattype) << "\n";
  out << "  FOURCC                " << (fourcc.empty() ? "none" : fourcc) << "\n";
  if (hasPicture) {
    out << "  picture               " << width << " x " << height << ", " << bitCount
        << " bits per pixel\n";
    out << "  frame rate            ";
    if (avgTimePerFrame > 0) {
      out << rate << " per second (AvgTimePerFrame " << avgTimePerFrame << ")\n";
    } else {
      out << "not given\n";
    }
  }
  out << "  sample size           " << sampleSize << " bytes"
      << (fixedSizeSamples ? ", fixed" : ", variable") << "\n";
  out << "  temporal compression  " << (temporalCompression ? "yes" : "no") << "\n";
  out << "  format block          " << formatBytes << " bytes\n";
}

void StreamDescription::PrintJson(std::ostream& out) const {
  char rate[64];
  std::snprintf(rate, sizeof(rate), "%.3f", FramesPerSecond());
  out << "{\"number\":" << number << ",\"packetNumber\":" << packetNumber
      << ",\"majortype\":" << JsonName(majortype) << ",\"subtype\":" << JsonName(subtype)
      << ",\"formattype\":" << JsonName(formattype)
      << ",\"fourcc\":" << (fourcc.empty() ? "null" : JsonString(fourcc));
  if (hasPicture) {
    // Unlike in the text form, a missing frame time is not spelled out: avgTimePerFrame appears as
    // read and framesPerSecond as 0.000.
    out << ",\"width\":" << width << ",\"height\":" << height << ",\"bitCount\":" << bitCount
        << ",\"avgTimePerFrame\":" << avgTimePerFrame << ",\"framesPerSecond\":" << rate;
  }
  out << ",\"sampleSize\":" << sampleSize
      << ",\"fixedSizeSamples\":" << (fixedSizeSamples ? "true" : "false")
      << ",\"temporalCompression\":" << (temporalCompression ? "true" : "false")
      << ",\"formatBytes\":" << formatBytes << "}";
}
