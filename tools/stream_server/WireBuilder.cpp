/*
 * Turns stream descriptions and payloads into the bytes a stream server sends, all fields
 * little-endian unless a header writer lays them out. The record builders fill a media type image
 * and a matching format block; BuildStreamReply then puts such records behind a count, while
 * BuildPacket puts one header before one payload. Video formats are built from the inside out,
 * bitmap header first and the video header around it, and both audio builders end in
 * WaveFormatRecord, which derives the media type from the format bytes. Nothing is kept between
 * calls, so the builders can be used in any order.
 */
#include "tools/stream_server/WireBuilder.h"

#include <cstddef>

namespace {

// Two rectangles (32), bit rate and error rate (4 + 4), frame time (8) and the 40-byte bitmap
// header make 88.
constexpr int kVideoInfoHeaderBytes = 88;
constexpr int kBitmapInfoHeaderBytes = 40;
// Frame times count units of 100 ns, so a second is ten million of them.
constexpr int64_t kReferenceTimePerSecond = 10000000;

const WireGuid kMediaTypeVideo = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const WireGuid kMediaSubtypeRgb24 = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const WireGuid kFormatVideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const WireGuid kMediaTypeAudio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const WireGuid kFormatWaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr int kWaveFormatExBytes = 18;
constexpr int kAudioSampleRate = 8000;

// Appends little-endian fields to a byte vector.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::vector<uint8_t>* out) : out(out) {}

  void U8(uint8_t value) { out->push_back(value); }
  void U16(uint16_t value) { WriteLe16(Grow(2), value); }
  void U32(uint32_t value) { WriteLe32(Grow(4), value); }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void I64(int64_t value) { WriteLe64(Grow(8), static_cast<uint64_t>(value)); }
  void Zeros(int count) { Grow(count); }
  void Bytes(const std::vector<uint8_t>& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
  }
  // The image of `type` with `cbFormat` in its place.
  void Image(MediaTypeImage type, uint32_t cbFormat) {
    // `type` is a copy, so the caller's record keeps its own cbFormat.
    type.cbFormat = cbFormat;
    WriteMediaTypeImage(Grow(kMediaTypeImageSize), type);
  }
  void Header(const PacketHeader& fields) { WritePacketHeader(Grow(kPacketHeaderSize), fields); }

 private:
  // `count` new zero bytes at the end.
  uint8_t* Grow(int count) {
    // The old size is kept as an offset because resize may move the buffer. The returned pointer
    // holds only until the next append, so each caller fills its field at once.
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(count), 0);
    return out->data() + at;
  }

  std::vector<uint8_t>* out;
};

// Bottom-up RGB24 rows are padded to a multiple of four bytes.
uint32_t Rgb24ImageSize(int width, int height) {
  // Rounds the row up to the next multiple of four: a width of 322 gives 966 bytes, padded to 968;
  // a width of 320 gives 960, which stays.
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  return stride * static_cast<uint32_t>(height);
}

}  // namespace

std::vector<uint8_t> BuildStreamReply(const std::vector<StreamRecord>& records) {
  std::vector<uint8_t> reply;
  LittleEndianWriter writer(&reply);
  writer.Zeros(3);
  // The count has a single byte on the wire, so a reply can announce at most 255 records.
  writer.U8(static_cast<uint8_t>(records.size()));
  for (const StreamRecord& record : records) {
    writer.Zeros(3);
    writer.U8(static_cast<uint8_t>(record.streamNumber));
    // The length comes from the block itself, whatever the image holds, so a reader can find the
    // next record by skipping that many bytes.
    writer.Image(record.mediaType, static_cast<uint32_t>(record.formatBlock.size()));
    writer.Bytes(record.formatBlock);
  }
  return reply;
}

std::vector<uint8_t> BuildPacket(int32_t frameNumber, uint16_t streamNumber,
                                 const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet;
  packet.reserve(kPacketHeaderSize + payload.size());
  LittleEndianWriter writer(&packet);
  writer.Header(PacketHeader{static_cast<uint32_t>(frameNumber), streamNumber,
                             static_cast<uint32_t>(payload.size())});
  writer.Bytes(payload);
  return packet;
}

MediaTypeImage VideoInfoImage(const WireGuid& subtype, bool fixedSizeSamples,
                              bool temporalCompression, uint32_t sampleSize, uint32_t cbFormat) {
  MediaTypeImage type{};
  type.majortype = kMediaTypeVideo;
  type.subtype = subtype;
  type.bFixedSizeSamples = fixedSizeSamples ? 1 : 0;
  type.bTemporalCompression = temporalCompression ? 1 : 0;
  type.lSampleSize = sampleSize;
  type.formattype = kFormatVideoInfo;
  type.cbFormat = cbFormat;
  return type;
}

MediaTypeImage Rgb24VideoImage(int width, int height) {
  // The format length given here fits the block VideoInfoFormat makes; change both together.
  return VideoInfoImage(kMediaSubtypeRgb24, true, false, Rgb24ImageSize(width, height),
                        kVideoInfoHeaderBytes);
}

WireGuid FourccSubtype(uint32_t fourcc) {
  // MEDIATYPE_Video is itself the GUID of the FOURCC "vids".
  WireGuid subtype = kMediaTypeVideo;
  // Only the first field differs between FOURCC subtypes. "H264" is 0x34363248, its first letter
  // in the lowest byte.
  subtype.data1 = fourcc;
  return subtype;
}

bool RgbSubtype(uint16_t bitCount, WireGuid* subtype) {
  // The RGB subtypes differ only in Data1: RGB555, RGB24, RGB32.
  if (bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
  const uint32_t rgb24 = kMediaSubtypeRgb24.data1;
  *subtype = kMediaSubtypeRgb24;
  // The three Data1 values are neighbours: 0xE436EB7C for 16 bits, 7D for 24 and 7E for 32. For
  // other depths `subtype` is left untouched.
  subtype->data1 = bitCount == 16 ? rgb24 - 1 : bitCount == 24 ? rgb24 : rgb24 + 1;
  return true;
}

std::vector<uint8_t> VideoInfoAround(const std::vector<uint8_t>& bitmapInfo, uint32_t bitRate,
                                     int64_t avgTimePerFrame) {
  // rcSource and rcTarget empty: the whole picture.
  std::vector<uint8_t> format(32, 0);
  // The writer appends behind the 32 rectangle bytes already there; the reserve covers the 48
  // bytes before the bitmap header plus `bitmapInfo`.
  format.reserve(kVideoInfoHeaderBytes - kBitmapInfoHeaderBytes + bitmapInfo.size());
  LittleEndianWriter writer(&format);
  writer.U32(bitRate);
  writer.U32(0);  // dwBitErrorRate
  writer.I64(avgTimePerFrame);
  writer.Bytes(bitmapInfo);
  return format;
}

std::vector<uint8_t> VideoInfoFormat(int width, int height, int framesPerSecond) {
  const uint32_t imageSize = Rgb24ImageSize(width, height);
  std::vector<uint8_t> bitmapInfo;
  bitmapInfo.reserve(kBitmapInfoHeaderBytes);
  LittleEndianWriter writer(&bitmapInfo);
  writer.U32(kBitmapInfoHeaderBytes);  // biSize
  writer.I32(width);
  writer.I32(height);  // positive: bottom-up
  writer.U16(1);       // biPlanes
  writer.U16(24);      // biBitCount
  writer.U32(0);       // biCompression: BI_RGB
  writer.U32(imageSize);
  writer.Zeros(16);  // pels per metre, colours used and important
  // At 320x240 and 25 frames a second: 230400 * 8 * 25 = 46080000 bits a second and 400000 units a
  // frame. The division drops the remainder (30 gives 333333), and `framesPerSecond` must not be
  // zero.
  return VideoInfoAround(bitmapInfo, imageSize * 8 * static_cast<uint32_t>(framesPerSecond),
                         kReferenceTimePerSecond / framesPerSecond);
}

StreamRecord Rgb24VideoRecord(int8_t streamNumber, int width, int height, int framesPerSecond) {
  return StreamRecord{streamNumber, Rgb24VideoImage(width, height),
                      VideoInfoFormat(width, height, framesPerSecond)};
}

StreamRecord H264VideoRecord(int8_t streamNumber, int width, int height, int framesPerSecond) {
  // Keeps the RGB24 format block as it is; only the media type's subtype and sample fields mark
  // the stream as H.264.
  StreamRecord record = Rgb24VideoRecord(streamNumber, width, height, framesPerSecond);
  record.mediaType.subtype = {
      0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  // Compressed frames vary in length and depend on one another, hence no fixed size and a sample
  // size of 0.
  record.mediaType.bFixedSizeSamples = 0;
  record.mediaType.bTemporalCompression = 1;
  record.mediaType.lSampleSize = 0;
  return record;
}

StreamRecord WaveFormatRecord(int8_t streamNumber, const std::vector<uint8_t>& waveFormat) {
  MediaTypeImage type{};
  type.majortype = kMediaTypeAudio;
  // The audio subtypes are the format tag's GUID, as the video ones are the FOURCC's.
  type.subtype = kMediaTypeVideo;
  // The tag is the first two bytes of the block, so PCM gives a Data1 of 1; a block too short to
  // hold it gives 0.
  type.subtype.data1 = waveFormat.size() >= 2 ? ReadLe16(waveFormat.data()) : 0;
  type.bFixedSizeSamples = 1;
  // Block align sits at offset 12 and needs 14 bytes; a shorter block counts as one byte a sample.
  type.lSampleSize = waveFormat.size() >= 14 ? ReadLe16(waveFormat.data() + 12) : 1;
  type.formattype = kFormatWaveFormatEx;
  type.cbFormat = static_cast<uint32_t>(waveFormat.size());
  return StreamRecord{streamNumber, type, waveFormat};
}

StreamRecord AudioRecord(int8_t streamNumber, AudioCoding coding) {
  // WAVE_FORMAT_PCM, WAVE_FORMAT_ALAW and WAVE_FORMAT_MULAW.
  const uint16_t tag = coding == AudioCoding::Pcm ? 1 : coding == AudioCoding::ALaw ? 6 : 7;
  const uint16_t bytesPerSample = coding == AudioCoding::Pcm ? 2 : 1;
  std::vector<uint8_t> waveFormat(kWaveFormatExBytes, 0);
  uint8_t* at = waveFormat.data();
  WriteLe16(at, tag);
  WriteLe16(at + 2, 1);  // channels
  WriteLe32(at + 4, kAudioSampleRate);
  // 16000 for PCM, 8000 for the G.711 codings.
  WriteLe32(at + 8, kAudioSampleRate * bytesPerSample);  // bytes a second
  WriteLe16(at + 12, bytesPerSample);                    // block align
  WriteLe16(at + 14, static_cast<uint16_t>(8 * bytesPerSample));
  // cbSize 0: no extra bytes.
  return WaveFormatRecord(streamNumber, waveFormat);
}

StreamRecord AacAudioRecord(int8_t streamNumber, uint32_t samplesPerSecond, uint32_t channels,
                            const std::vector<uint8_t>& audioSpecificConfig) {
  std::vector<uint8_t> waveFormat(kWaveFormatExBytes, 0);
  uint8_t* at = waveFormat.data();
  WriteLe16(at, 0x00FF);  // WAVE_FORMAT_RAW_AAC1
  WriteLe16(at + 2, static_cast<uint16_t>(channels));
  WriteLe32(at + 4, samplesPerSecond);
  WriteLe16(at + 12, 1);  // block align: whole frames
  // cbSize counts only the bytes after the 18-byte structure: a two-byte config gives 2 here and a
  // block of 20.
  WriteLe16(at + 16, static_cast<uint16_t>(audioSpecificConfig.size()));
  // Must follow the writes through `at`, since growing the vector can move its bytes and leave
  // that pointer dangling.
  waveFormat.insert(waveFormat.end(), audioSpecificConfig.begin(), audioSpecificConfig.end());
  return WaveFormatRecord(streamNumber, waveFormat);
}
