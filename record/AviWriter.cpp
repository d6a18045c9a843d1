#include "record/AviWriter.h"

#include <cstring>

namespace {

constexpr uint32_t FourCc(const char (&text)[5]) {
  return static_cast<uint32_t>(text[0]) | static_cast<uint32_t>(text[1]) << 8 |
         static_cast<uint32_t>(text[2]) << 16 | static_cast<uint32_t>(text[3]) << 24;
}

constexpr int64_t kDefaultFrameTime = 400000;  // 25 frames a second, in 100 ns units
constexpr uint32_t kTimeUnitsPerSecond = 10000000;
constexpr size_t kBitmapHeaderSize = 40;
constexpr size_t kWaveFormatSize = 18;
constexpr size_t kFlushBytes = 1 << 20;

// Sizes of the header's parts.
constexpr uint32_t kMainHeaderSize = 56;
constexpr uint32_t kStreamHeaderSize = 56;
constexpr uint32_t kSuperIndexHead = 24;
constexpr uint32_t kSuperIndexEntry = 16;
constexpr uint32_t kStandardIndexHead = 24;
constexpr uint32_t kStandardIndexEntry = 8;
constexpr uint32_t kExtendedHeaderSize = 248;
constexpr uint32_t kLegacyIndexEntry = 16;

// Field offsets inside the main header, the stream header and the super index.
constexpr uint32_t kMainFlags = 12;
constexpr uint32_t kMainTotalFrames = 16;
constexpr uint32_t kMainBufferSize = 28;
constexpr uint32_t kStreamLength = 32;
constexpr uint32_t kStreamBufferSize = 36;
constexpr uint32_t kSuperIndexInUse = 4;

constexpr uint32_t kHasIndex = 0x10;              // AVIF_HASINDEX: an idx1 follows the movi list
constexpr uint32_t kKeyFrameFlag = 0x10;          // AVIIF_KEYFRAME, in idx1
constexpr uint32_t kDeltaFrameBit = 0x80000000u;  // in a standard index entry's size
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;

uint32_t ReadLe32At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t ReadLe16At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint64_t GreatestCommonDivisor(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

uint32_t Padded(uint32_t size) { return size + (size & 1); }

}  // namespace

AviWriter::AviWriter(RecordingFile* target, const AviStreamFormat& stream, Limits bounds)
    : file(target), format(stream), limits(bounds) {
  frameTime = format.avgTimePerFrame > 0 ? format.avgTimePerFrame : kDefaultFrameTime;
  // The rate is kept in 32 bits; a frame time beyond that is no video.
  if (frameTime > 0xFFFFFFFF) frameTime = kDefaultFrameTime;
  const uint64_t divisor =
      GreatestCommonDivisor(kTimeUnitsPerSecond, static_cast<uint64_t>(frameTime));
  rate = static_cast<uint32_t>(kTimeUnitsPerSecond / divisor);
  scale = static_cast<uint32_t>(static_cast<uint64_t>(frameTime) / divisor);
  framesPerIndex = (rate + scale - 1) / scale;
  if (framesPerIndex == 0) framesPerIndex = 1;
  const bool uncompressed =
      format.bitmapInfo.size() >= kBitmapHeaderSize && ReadLe32At(format.bitmapInfo, 16) == 0;
  chunkId = uncompressed ? FourCc("00db") : FourCc("00dc");
  if (!IsAudio() || format.waveFormat.size() < kWaveFormatSize) return;
  // Sound is timed by its bytes: a block of samples per tick.
  blockAlign = ReadLe16At(format.waveFormat, 12);
  bytesPerSecond = ReadLe32At(format.waveFormat, 8);
  scale = blockAlign;
  rate = bytesPerSecond;
  chunkId = FourCc("00wb");
}

uint64_t AviWriter::StreamLength(uint64_t frames, uint64_t bytes) const {
  return IsAudio() ? bytes / blockAlign : frames;
}

bool AviWriter::BlockComplete() const {
  return IsAudio() ? blockBytes >= bytesPerSecond : block.size() >= framesPerIndex;
}

AviWriter::Status AviWriter::Fail() {
  failed = true;
  pending.clear();
  return Status::WriteFailed;
}

void AviWriter::AppendBytes(const void* bytes, size_t count) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  pending.insert(pending.end(), from, from + count);
  fileEnd += count;
}

void AviWriter::AppendLe16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  AppendBytes(bytes, sizeof bytes);
}

void AviWriter::AppendLe32(uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  AppendBytes(bytes, sizeof bytes);
}

void AviWriter::AppendLe64(uint64_t value) {
  AppendLe32(static_cast<uint32_t>(value));
  AppendLe32(static_cast<uint32_t>(value >> 32));
}

void AviWriter::AppendChunkHeader(uint32_t fourcc, uint32_t size) {
  AppendLe32(fourcc);
  AppendLe32(size);
}

bool AviWriter::FlushPending() {
  if (pending.empty()) return true;
  const bool written = file->Append(pending.data(), pending.size());
  pending.clear();
  return written;
}

bool AviWriter::OverwriteLe32(uint64_t offset, uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return file->Overwrite(offset, bytes, sizeof bytes);
}

bool AviWriter::OverwriteLe64(uint64_t offset, uint64_t value) {
  return OverwriteLe32(offset, static_cast<uint32_t>(value)) &&
         OverwriteLe32(offset + 4, static_cast<uint32_t>(value >> 32));
}

// RIFF "AVI " { LIST "hdrl" { avih, LIST "strl" { strh, strf, indx }, LIST "odml" { dmlh } },
// LIST "movi" { ... } }. The sizes and counts that grow are written as they stand now and kept
// current by UpdateHeader.
void AviWriter::AppendHeader() {
  const std::vector<uint8_t>& streamFormat = IsAudio() ? format.waveFormat : format.bitmapInfo;
  const uint32_t strfSize = static_cast<uint32_t>(streamFormat.size());
  const uint32_t indxSize = kSuperIndexHead + kSuperIndexEntry * limits.indexEntries;
  const uint32_t strlSize = 4 + (8 + kStreamHeaderSize) + (8 + Padded(strfSize)) + (8 + indxSize);
  const uint32_t odmlSize = 4 + 8 + kExtendedHeaderSize;
  const uint32_t hdrlSize = 4 + (8 + kMainHeaderSize) + (8 + strlSize) + (8 + odmlSize);
  const int32_t width = IsAudio() ? 0 : static_cast<int32_t>(ReadLe32At(streamFormat, 4));
  const int32_t height = IsAudio() ? 0 : static_cast<int32_t>(ReadLe32At(streamFormat, 8));
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -static_cast<int64_t>(height) : height);

  AppendChunkHeader(FourCc("RIFF"), 0);
  AppendLe32(FourCc("AVI "));
  AppendChunkHeader(FourCc("LIST"), hdrlSize);
  AppendLe32(FourCc("hdrl"));

  AppendChunkHeader(FourCc("avih"), kMainHeaderSize);
  avihAt = fileEnd;
  // A frame's time; sound has none of its own.
  AppendLe32(IsAudio() ? 0 : static_cast<uint32_t>(uint64_t{scale} * 1000000 / rate));
  AppendLe32(0);  // max bytes per second
  AppendLe32(0);  // padding granularity
  AppendLe32(0);  // flags
  AppendLe32(0);  // total frames
  AppendLe32(0);  // initial frames
  AppendLe32(1);  // streams
  AppendLe32(0);  // buffer size
  AppendLe32(static_cast<uint32_t>(width));
  AppendLe32(rows);
  for (int i = 0; i < 4; ++i) AppendLe32(0);

  AppendChunkHeader(FourCc("LIST"), strlSize);
  AppendLe32(FourCc("strl"));
  AppendStreamHeader(width, rows);

  AppendChunkHeader(FourCc("strf"), strfSize);
  AppendBytes(streamFormat.data(), streamFormat.size());
  if (strfSize & 1) AppendBytes("", 1);

  AppendChunkHeader(FourCc("indx"), indxSize);
  superIndexAt = fileEnd;
  AppendLe16(4);  // longs per entry
  AppendBytes("", 1);
  AppendBytes(&kIndexOfIndexes, 1);
  AppendLe32(0);  // entries in use
  AppendLe32(chunkId);
  for (int i = 0; i < 3; ++i) AppendLe32(0);
  pending.resize(pending.size() + kSuperIndexEntry * limits.indexEntries, 0);
  fileEnd += kSuperIndexEntry * limits.indexEntries;

  AppendChunkHeader(FourCc("LIST"), odmlSize);
  AppendLe32(FourCc("odml"));
  AppendChunkHeader(FourCc("dmlh"), kExtendedHeaderSize);
  dmlhAt = fileEnd;
  pending.resize(pending.size() + kExtendedHeaderSize, 0);
  fileEnd += kExtendedHeaderSize;

  moviListAt = fileEnd;
  AppendChunkHeader(FourCc("LIST"), 4);
  AppendLe32(FourCc("movi"));
}

// "strh": a video stream's frames, each of its own size, or an audio stream's blocks.
void AviWriter::AppendStreamHeader(int32_t width, uint32_t rows) {
  AppendChunkHeader(FourCc("strh"), kStreamHeaderSize);
  strhAt = fileEnd;
  AppendLe32(IsAudio() ? FourCc("auds") : FourCc("vids"));
  AppendLe32(IsAudio() ? 0 : ReadLe32At(format.bitmapInfo, 16));  // the picture's compression
  AppendLe32(0);                                                  // flags
  AppendLe16(0);                                                  // priority
  AppendLe16(0);                                                  // language
  AppendLe32(0);                                                  // initial frames
  AppendLe32(scale);
  AppendLe32(rate);
  AppendLe32(0);           // start
  AppendLe32(0);           // length, in frames or blocks
  AppendLe32(0);           // buffer size
  AppendLe32(0xFFFFFFFF);  // quality: the default
  AppendLe32(blockAlign);  // sample size: 0, frames differ in size
  AppendLe16(0);
  AppendLe16(0);
  AppendLe16(static_cast<uint16_t>(width));
  AppendLe16(static_cast<uint16_t>(rows));
}

AviWriter::Status AviWriter::Begin() {
  const bool described = IsAudio() ? format.waveFormat.size() >= kWaveFormatSize &&
                                         blockAlign > 0 && bytesPerSecond > 0
                                   : format.bitmapInfo.size() >= kBitmapHeaderSize;
  if (!described) return Fail();
  AppendHeader();
  if (!FlushPending() || !UpdateHeader()) return Fail();
  return Status::Ok;
}

AviWriter::Status AviWriter::WriteFrame(const uint8_t* data, uint32_t length, bool keyFrame) {
  if (failed) return Status::WriteFailed;
  if (superEntries == limits.indexEntries) return Status::IndexFull;
  const uint64_t chunkBytes = 8 + Padded(length);
  // What the segment would hold with this frame and the indexes still to come.
  uint64_t segmentWith = fileEnd + chunkBytes - segmentStart + 8 + kStandardIndexHead +
                         kStandardIndexEntry * (block.size() + 1);
  if (firstSegment) segmentWith += 8 + kLegacyIndexEntry * (segmentFrames + 1);
  if (segmentWith > limits.segmentBytes && segmentFrames > 0) {
    const Status closed = CloseSegment();
    if (closed != Status::Ok) return closed;
    OpenSegment();
  }

  const uint64_t chunkAt = fileEnd;
  AppendChunkHeader(chunkId, length);
  if (length > 0) AppendBytes(data, length);
  if (length & 1) AppendBytes("", 1);
  block.push_back(BlockEntry{chunkAt + 8, length | (keyFrame ? 0 : kDeltaFrameBit)});
  if (firstSegment) {
    // idx1 counts from the "movi" four-character code and points at the chunk's header.
    const uint32_t entry[4] = {chunkId, keyFrame ? kKeyFrameFlag : 0,
                               static_cast<uint32_t>(chunkAt - (moviListAt + 8)), length};
    for (uint32_t field : entry) {
      for (int i = 0; i < 4; ++i) legacyIndex.push_back(static_cast<uint8_t>(field >> (8 * i)));
    }
    ++firstSegmentFrames;
  }
  ++segmentFrames;
  ++totalFrames;
  totalBytes += length;
  blockBytes += length;
  if (length > largestChunk) largestChunk = length;

  if (BlockComplete()) return IndexBlock();
  if (pending.size() >= kFlushBytes && !FlushPending()) return Fail();
  return Status::Ok;
}

// An "ix00" chunk for the frames since the last one, then everything to the file, then the
// header: a reader finds only what has been written.
AviWriter::Status AviWriter::IndexBlock() {
  if (block.empty()) return FlushPending() && UpdateHeader() ? Status::Ok : Fail();
  if (superEntries == limits.indexEntries) return Status::IndexFull;
  const uint64_t indexAt = fileEnd;
  const uint32_t indexSize = kStandardIndexHead + kStandardIndexEntry * block.size();
  const uint64_t base = block.front().dataOffset;
  AppendChunkHeader(FourCc("ix00"), indexSize);
  AppendLe16(2);  // longs per entry
  AppendBytes("", 1);
  AppendBytes(&kIndexOfChunks, 1);
  AppendLe32(static_cast<uint32_t>(block.size()));
  AppendLe32(chunkId);
  AppendLe64(base);
  AppendLe32(0);
  for (const BlockEntry& entry : block) {
    AppendLe32(static_cast<uint32_t>(entry.dataOffset - base));
    AppendLe32(entry.size);
  }
  if (!FlushPending()) return Fail();
  const uint64_t entryAt = superIndexAt + kSuperIndexHead + kSuperIndexEntry * superEntries;
  if (!OverwriteLe64(entryAt, indexAt) || !OverwriteLe32(entryAt + 8, 8 + indexSize) ||
      !OverwriteLe32(entryAt + 12, static_cast<uint32_t>(StreamLength(block.size(), blockBytes)))) {
    return Fail();
  }
  ++superEntries;
  block.clear();
  blockBytes = 0;
  if (!OverwriteLe32(superIndexAt + kSuperIndexInUse, superEntries) || !UpdateHeader()) {
    return Fail();
  }
  return Status::Ok;
}

// The first segment ends with the legacy index of its frames.
// A full super index leaves the last frames unindexed, and the segment closes all the same.
AviWriter::Status AviWriter::CloseSegment() {
  const Status indexed = IndexBlock();
  if (indexed == Status::WriteFailed) return indexed;
  moviEnd = fileEnd;
  if (firstSegment) {
    AppendChunkHeader(FourCc("idx1"), static_cast<uint32_t>(legacyIndex.size()));
    AppendBytes(legacyIndex.data(), legacyIndex.size());
    legacyIndex.clear();
    legacyIndex.shrink_to_fit();
    hasLegacyIndex = true;
  }
  if (!FlushPending() || !UpdateHeader()) return Fail();
  return indexed;
}

void AviWriter::OpenSegment() {
  segmentStart = fileEnd;
  firstSegment = false;
  segmentFrames = 0;
  moviEnd = 0;
  AppendChunkHeader(FourCc("RIFF"), 0);
  AppendLe32(FourCc("AVIX"));
  moviListAt = fileEnd;
  AppendChunkHeader(FourCc("LIST"), 4);
  AppendLe32(FourCc("movi"));
}

// Writes the sizes and counts as they stand. Called only with nothing pending, so every byte
// the new sizes cover is in the file already.
bool AviWriter::UpdateHeader() {
  const uint64_t listEnd = moviEnd != 0 ? moviEnd : fileEnd;
  return OverwriteLe32(segmentStart + 4, static_cast<uint32_t>(fileEnd - segmentStart - 8)) &&
         OverwriteLe32(moviListAt + 4, static_cast<uint32_t>(listEnd - moviListAt - 8)) &&
         OverwriteLe32(avihAt + kMainFlags, hasLegacyIndex ? kHasIndex : 0) &&
         OverwriteLe32(avihAt + kMainTotalFrames, static_cast<uint32_t>(firstSegmentFrames)) &&
         OverwriteLe32(avihAt + kMainBufferSize, largestChunk) &&
         OverwriteLe32(strhAt + kStreamLength,
                       static_cast<uint32_t>(StreamLength(totalFrames, totalBytes))) &&
         OverwriteLe32(strhAt + kStreamBufferSize, largestChunk) &&
         OverwriteLe32(dmlhAt, static_cast<uint32_t>(totalFrames));
}

AviWriter::Status AviWriter::Finish() {
  if (failed) return Status::WriteFailed;
  if (firstSegment) return CloseSegment();
  return IndexBlock();
}
