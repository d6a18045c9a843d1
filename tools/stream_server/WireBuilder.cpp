#include "tools/stream_server/WireBuilder.h"

#include <cstddef>

namespace {

constexpr int kPacketHeaderBytes = 48;
constexpr int kVideoInfoHeaderBytes = 88;
constexpr int kBitmapInfoHeaderBytes = 40;
constexpr int64_t kReferenceTimePerSecond = 10000000;

const WireGuid kMediaTypeVideo = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const WireGuid kMediaSubtypeRgb24 = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const WireGuid kFormatVideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Appends little-endian fields to a byte vector.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::vector<uint8_t>* out) : out(out) {}

  void U8(uint8_t value) { out->push_back(value); }
  void U16(uint16_t value) { Unsigned(value, 2); }
  void U32(uint32_t value) { Unsigned(value, 4); }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void I64(int64_t value) { Unsigned(static_cast<uint64_t>(value), 8); }
  void Zeros(int count) { out->insert(out->end(), static_cast<std::size_t>(count), 0); }
  void Bytes(const std::vector<uint8_t>& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
  }
  void Guid(const WireGuid& guid) {
    U32(guid.data1);
    U16(guid.data2);
    U16(guid.data3);
    for (uint8_t byte : guid.data4) U8(byte);
  }

 private:
  void Unsigned(uint64_t value, int size) {
    for (int i = 0; i < size; ++i) U8(static_cast<uint8_t>(value >> (8 * i)));
  }

  std::vector<uint8_t>* out;
};

// The 72-byte 32-bit image; pUnk and pbFormat travel as zero.
void WriteMediaTypeImage(LittleEndianWriter& writer, const MediaTypeImage& type,
                         uint32_t cbFormat) {
  writer.Guid(type.majortype);
  writer.Guid(type.subtype);
  writer.U32(type.bFixedSizeSamples);
  writer.U32(type.bTemporalCompression);
  writer.U32(type.lSampleSize);
  writer.Guid(type.formattype);
  writer.U32(0);
  writer.U32(cbFormat);
  writer.U32(0);
}

// Bottom-up RGB24 rows are padded to a multiple of four bytes.
uint32_t Rgb24ImageSize(int width, int height) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  return stride * static_cast<uint32_t>(height);
}

}  // namespace

std::vector<uint8_t> BuildStreamReply(const std::vector<StreamRecord>& records) {
  std::vector<uint8_t> reply;
  LittleEndianWriter writer(&reply);
  writer.Zeros(3);
  writer.U8(static_cast<uint8_t>(records.size()));
  for (const StreamRecord& record : records) {
    writer.Zeros(3);
    writer.U8(static_cast<uint8_t>(record.streamNumber));
    WriteMediaTypeImage(writer, record.mediaType, static_cast<uint32_t>(record.formatBlock.size()));
    writer.Bytes(record.formatBlock);
  }
  return reply;
}

std::vector<uint8_t> BuildPacket(int32_t frameNumber, uint16_t streamNumber,
                                 const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet;
  packet.reserve(kPacketHeaderBytes + payload.size());
  LittleEndianWriter writer(&packet);
  writer.U32(0xBA000000);  // the bytes 00 00 00 BA
  writer.I32(frameNumber);
  writer.U16(streamNumber);
  writer.Zeros(30);
  writer.U32(static_cast<uint32_t>(payload.size()));
  writer.Zeros(4);
  writer.Bytes(payload);
  return packet;
}

MediaTypeImage Rgb24VideoImage(int width, int height) {
  MediaTypeImage type{};
  type.majortype = kMediaTypeVideo;
  type.subtype = kMediaSubtypeRgb24;
  type.bFixedSizeSamples = 1;
  type.bTemporalCompression = 0;
  type.lSampleSize = Rgb24ImageSize(width, height);
  type.formattype = kFormatVideoInfo;
  type.cbFormat = kVideoInfoHeaderBytes;
  return type;
}

std::vector<uint8_t> VideoInfoFormat(int width, int height, int framesPerSecond) {
  const uint32_t imageSize = Rgb24ImageSize(width, height);
  std::vector<uint8_t> format;
  format.reserve(kVideoInfoHeaderBytes);
  LittleEndianWriter writer(&format);
  writer.Zeros(32);  // rcSource and rcTarget empty: the whole picture
  writer.U32(imageSize * 8 * static_cast<uint32_t>(framesPerSecond));  // dwBitRate
  writer.U32(0);                                                       // dwBitErrorRate
  writer.I64(kReferenceTimePerSecond / framesPerSecond);               // AvgTimePerFrame
  writer.U32(kBitmapInfoHeaderBytes);                                  // biSize
  writer.I32(width);
  writer.I32(height);  // positive: bottom-up
  writer.U16(1);       // biPlanes
  writer.U16(24);      // biBitCount
  writer.U32(0);       // biCompression: BI_RGB
  writer.U32(imageSize);
  writer.Zeros(16);  // pels per metre, colours used and important
  return format;
}

StreamRecord Rgb24VideoRecord(int8_t streamNumber, int width, int height, int framesPerSecond) {
  return StreamRecord{streamNumber, Rgb24VideoImage(width, height),
                      VideoInfoFormat(width, height, framesPerSecond)};
}
