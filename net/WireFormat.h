#pragma once

#include <cstdint>
#include <cstring>

// The stream server's wire format, in one place: the two requests, the reply with its stream
// records, and the framed packets that follow on the start connection. Every integer is
// little-endian; a GUID travels in its in-memory layout (Data1, Data2, Data3 as little-endian
// integers, then the eight bytes of Data4). Every field is read and written byte by byte, so
// nothing depends on the host's layout or pointer size. The library, the test stream server,
// the fuzzers and the tests all read and write the wire through this header.

// Little-endian integers.

inline uint16_t ReadLe16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | static_cast<uint16_t>(at[1]) << 8);
}

inline uint32_t ReadLe32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline uint64_t ReadLe64(const uint8_t* at) {
  return static_cast<uint64_t>(ReadLe32(at)) | static_cast<uint64_t>(ReadLe32(at + 4)) << 32;
}

inline void WriteLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void WriteLe64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Requests: 512 bytes, zero-filled. The query is the text "qr"; the start request is the text
// "adudp:@<count>", its terminating zero, then eight 32-bit stream numbers.

constexpr int kRequestSize = 512;
constexpr char kQueryRequestText[] = "qr";
constexpr char kStartRequestPrefix[] = "adudp:@";

// Replies and stream records. A reply opens with three zero bytes and the record count (a
// signed byte); its records follow back to back. A record opens with three zero bytes and the
// stream number (a signed byte), then the 72-byte image of the media type, then cbFormat bytes
// of format block.

constexpr int kReplyCountOffset = 3;
constexpr int kFirstRecordOffset = 4;
constexpr int kRecordStreamNumberOffset = 3;
constexpr int kRecordImageOffset = 4;
constexpr int kMediaTypeImageSize = 72;
constexpr int kDescriptorHeadSize = kRecordImageOffset + kMediaTypeImageSize;  // 76

// Replies, stream records and packets all open with three zero bytes; fewer than three
// `available` bytes are checked as far as they go.
inline bool HeadIsZero(const uint8_t* bytes, int32_t available) {
  for (int32_t i = 0; i < 3 && i < available; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A GUID as it travels: Data1 to Data4, already converted from little-endian.
struct WireGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

constexpr int kWireGuidSize = 16;

inline WireGuid ReadWireGuid(const uint8_t* at) {
  WireGuid guid;
  guid.data1 = ReadLe32(at);
  guid.data2 = ReadLe16(at + 4);
  guid.data3 = ReadLe16(at + 6);
  std::memcpy(guid.data4, at + 8, sizeof(guid.data4));
  return guid;
}

inline void WriteWireGuid(uint8_t* at, const WireGuid& guid) {
  WriteLe32(at, guid.data1);
  WriteLe16(at + 4, guid.data2);
  WriteLe16(at + 6, guid.data3);
  std::memcpy(at + 8, guid.data4, sizeof(guid.data4));
}

// The 72-byte 32-bit image of a media type. The sender's pUnk and pbFormat values mean nothing
// to a receiver and are not kept; they travel as zero from our own senders.
struct MediaTypeImage {
  WireGuid majortype;
  WireGuid subtype;
  uint32_t bFixedSizeSamples;
  uint32_t bTemporalCompression;
  uint32_t lSampleSize;
  WireGuid formattype;
  uint32_t cbFormat;
};

struct MediaTypeImageLayout {
  static constexpr int kMajortype = 0;
  static constexpr int kSubtype = 16;
  static constexpr int kFixedSizeSamples = 32;
  static constexpr int kTemporalCompression = 36;
  static constexpr int kSampleSize = 40;
  static constexpr int kFormattype = 44;
  static constexpr int kUnknown = 60;
  static constexpr int kCbFormat = 64;
  static constexpr int kFormatPointer = 68;
};

// A record's cbFormat, counted from the record's first byte.
constexpr int kRecordCbFormatOffset = kRecordImageOffset + MediaTypeImageLayout::kCbFormat;

inline MediaTypeImage ReadMediaTypeImage(const uint8_t* image) {
  using Layout = MediaTypeImageLayout;
  MediaTypeImage type;
  type.majortype = ReadWireGuid(image + Layout::kMajortype);
  type.subtype = ReadWireGuid(image + Layout::kSubtype);
  type.bFixedSizeSamples = ReadLe32(image + Layout::kFixedSizeSamples);
  type.bTemporalCompression = ReadLe32(image + Layout::kTemporalCompression);
  type.lSampleSize = ReadLe32(image + Layout::kSampleSize);
  type.formattype = ReadWireGuid(image + Layout::kFormattype);
  type.cbFormat = ReadLe32(image + Layout::kCbFormat);
  return type;
}

// Writes all 72 bytes; pUnk and pbFormat as zero.
inline void WriteMediaTypeImage(uint8_t* image, const MediaTypeImage& type) {
  using Layout = MediaTypeImageLayout;
  WriteWireGuid(image + Layout::kMajortype, type.majortype);
  WriteWireGuid(image + Layout::kSubtype, type.subtype);
  WriteLe32(image + Layout::kFixedSizeSamples, type.bFixedSizeSamples);
  WriteLe32(image + Layout::kTemporalCompression, type.bTemporalCompression);
  WriteLe32(image + Layout::kSampleSize, type.lSampleSize);
  WriteWireGuid(image + Layout::kFormattype, type.formattype);
  WriteLe32(image + Layout::kUnknown, 0);
  WriteLe32(image + Layout::kCbFormat, type.cbFormat);
  WriteLe32(image + Layout::kFormatPointer, 0);
}

// The format blocks of video streams whose format type is FORMAT_VideoInfo (a VIDEOINFOHEADER)
// or FORMAT_VideoInfo2 (a VIDEOINFOHEADER2): both open with the source and target rectangles,
// the bit rates and the time per frame; the bitmap header follows at its own offset.
struct VideoInfoLayout {
  static constexpr int kBitRate = 32;
  static constexpr int kAvgTimePerFrame = 40;  // 64-bit, in 100 ns units
  static constexpr int kBitmapHeader = 48;     // VIDEOINFOHEADER
  static constexpr int kBitmapHeader2 = 72;    // VIDEOINFOHEADER2
};

// BITMAPINFOHEADER, counted from its own first byte.
struct BitmapHeaderLayout {
  static constexpr int kSize = 0;
  static constexpr int kWidth = 4;
  static constexpr int kHeight = 8;
  static constexpr int kPlanes = 12;
  static constexpr int kBitCount = 14;
  static constexpr int kCompression = 16;
  static constexpr int kSizeImage = 20;
  static constexpr int kBytes = 40;
};

// Packets: a 48-byte header, then payloadLength bytes of payload. The header opens with the
// marker 00 00 00 BA; the frame number is at 4, the stream number (unsigned 16-bit) at 8 and the
// payload length at 40; every other byte is zero.

constexpr int kPacketHeaderSize = 48;
constexpr int kMarkerSize = 4;
constexpr uint8_t kPacketMarker[kMarkerSize] = {0x00, 0x00, 0x00, 0xBA};
constexpr int kFrameNumberOffset = 4;
constexpr int kStreamNumberOffset = 8;
constexpr int kPayloadLengthOffset = 40;
// The largest packet the library takes, header included, and so the largest payload.
constexpr int kReassemblySize = 262144;
constexpr int kMaxPayloadLength = kReassemblySize - kPacketHeaderSize;

struct PacketHeader {
  uint32_t frameNumber;
  uint16_t streamNumber;
  uint32_t payloadLength;
};

inline bool BeginsWithMarker(const uint8_t* bytes, int32_t count) {
  return count >= kMarkerSize && std::memcmp(bytes, kPacketMarker, kMarkerSize) == 0;
}

// How many of the marker's first bytes the stream ends with after `byte`, when before it it
// ended with `matched` (0 to 3) of them: 4 when `byte` completes a marker.
inline int32_t MarkerBytesMatched(int32_t matched, uint8_t byte) {
  if (byte == kPacketMarker[matched]) return matched + 1;
  uint8_t seen[kMarkerSize];
  std::memcpy(seen, kPacketMarker, static_cast<size_t>(matched));
  seen[matched] = byte;
  for (int32_t length = matched; length > 0; --length) {
    if (std::memcmp(seen + matched + 1 - length, kPacketMarker, static_cast<size_t>(length)) == 0) {
      return length;
    }
  }
  return 0;
}

// The fields of a header whose 48 bytes are at `header`; the marker is not checked.
inline PacketHeader ReadPacketHeader(const uint8_t* header) {
  return PacketHeader{ReadLe32(header + kFrameNumberOffset), ReadLe16(header + kStreamNumberOffset),
                      ReadLe32(header + kPayloadLengthOffset)};
}

// A record carries its stream number in one byte, which the library widens as a signed value
// (-128 to 127); packets carry that byte read unsigned, in 16 bits.
inline uint16_t PacketStreamNumber(int32_t recordStreamNumber) {
  return static_cast<uint8_t>(recordStreamNumber);
}

// Writes all 48 bytes: the marker, the fields, zeros elsewhere.
inline void WritePacketHeader(uint8_t* header, const PacketHeader& fields) {
  std::memset(header, 0, kPacketHeaderSize);
  std::memcpy(header, kPacketMarker, kMarkerSize);
  WriteLe32(header + kFrameNumberOffset, fields.frameNumber);
  WriteLe16(header + kStreamNumberOffset, fields.streamNumber);
  WriteLe32(header + kPayloadLengthOffset, fields.payloadLength);
}
