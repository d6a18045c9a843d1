#include "tools/stream_server/AviClip.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "net/WireFormat.h"

namespace {

constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kListTypeSize = 4;
constexpr size_t kIndexEntrySize = 16;
constexpr size_t kBitmapInfoHeaderSize = 40;
// Stream header fields: the stream type at 0, dwScale at 20, dwRate at 24.
constexpr size_t kStreamTypeOffset = 0;
constexpr size_t kScaleOffset = 20;
constexpr size_t kRateOffset = 24;
constexpr size_t kStreamHeaderUsed = 28;
// BITMAPINFOHEADER fields.
constexpr size_t kBiSizeOffset = 0;
constexpr size_t kBiWidthOffset = 4;
constexpr size_t kBiHeightOffset = 8;
constexpr size_t kBiBitCountOffset = 14;
constexpr size_t kBiCompressionOffset = 16;
// Chunk ids carry the stream number in two decimal digits.
constexpr size_t kLargestStreamIndex = 99;
constexpr int32_t kLargestDimension = 16384;
constexpr uint32_t kFewestFramesPerSecond = 1;
constexpr uint32_t kMostFramesPerSecond = 100;
constexpr int64_t kReferenceTimePerSecond = 10000000;
constexpr std::streamoff kLargestFile = std::streamoff(1) << 30;

constexpr uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint32_t kRiff = Fourcc("RIFF");
constexpr uint32_t kList = Fourcc("LIST");
constexpr uint32_t kAvi = Fourcc("AVI ");
constexpr uint32_t kAviExtension = Fourcc("AVIX");
constexpr uint32_t kHeaderList = Fourcc("hdrl");
constexpr uint32_t kStreamList = Fourcc("strl");
constexpr uint32_t kStreamHeader = Fourcc("strh");
constexpr uint32_t kStreamFormat = Fourcc("strf");
constexpr uint32_t kVideoStream = Fourcc("vids");
constexpr uint32_t kAudioStream = Fourcc("auds");
constexpr size_t kWaveFormatSize = 18;
constexpr uint32_t kMovieList = Fourcc("movi");
constexpr uint32_t kRecordList = Fourcc("rec ");
constexpr uint32_t kLegacyIndex = Fourcc("idx1");

// A run of the file's bytes, as offsets from the file's first byte.
struct Span {
  size_t begin;
  size_t end;
  size_t Size() const { return end - begin; }
};

// One chunk inside a span. For RIFF and LIST chunks `type` is the list type and `body` begins
// after it. A chunk cut short by the end of its span keeps the bytes that are there, and is not
// whole.
struct Chunk {
  uint32_t id;
  uint32_t type;
  Span body;
  bool whole;
};

// Walks the chunks that follow each other inside a span; stops after a chunk cut short, since
// nothing after it can be placed.
class ChunkWalker {
 public:
  ChunkWalker(const uint8_t* file, Span span) : file(file), span(span), position(span.begin) {}

  bool Next(Chunk* chunk) {
    if (span.end - position < kChunkHeaderSize) return false;
    const uint8_t* header = file + position;
    const size_t declared = ReadLe32(header + 4);
    const size_t available = span.end - position - kChunkHeaderSize;
    const size_t start = position;
    chunk->id = ReadLe32(header);
    chunk->type = 0;
    chunk->whole = declared <= available;
    const size_t size = std::min(declared, available);
    chunk->body = Span{position + kChunkHeaderSize, position + kChunkHeaderSize + size};
    if ((chunk->id == kRiff || chunk->id == kList) && size >= kListTypeSize) {
      chunk->type = ReadLe32(file + chunk->body.begin);
      chunk->body.begin += kListTypeSize;
    }
    // Chunks are padded to an even size; the pad of the last chunk may be missing.
    const size_t padded = size + (size & 1);
    position = chunk->whole ? std::min(span.end, start + kChunkHeaderSize + padded) : span.end;
    return true;
  }

 private:
  const uint8_t* file;
  Span span;
  size_t position;
};

// The first child of `span` with this id (and list type, for lists).
bool FindChild(const uint8_t* file, Span span, uint32_t id, uint32_t type, Chunk* found) {
  ChunkWalker walker(file, span);
  Chunk chunk;
  while (walker.Next(&chunk)) {
    if (chunk.id == id && chunk.type == type) {
      *found = chunk;
      return true;
    }
  }
  return false;
}

bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// The first stream of a type: its number among the file's streams and its two header chunks.
struct StreamChunks {
  size_t index;
  Span header;
  Span format;
};

bool FindStream(const uint8_t* file, Span avi, uint32_t streamType, StreamChunks* stream) {
  Chunk headerList;
  if (!FindChild(file, avi, kList, kHeaderList, &headerList)) return false;
  ChunkWalker walker(file, headerList.body);
  Chunk chunk;
  for (size_t index = 0; walker.Next(&chunk);) {
    if (chunk.id != kList || chunk.type != kStreamList) continue;
    Chunk header;
    Chunk format;
    if (FindChild(file, chunk.body, kStreamHeader, 0, &header) &&
        header.body.Size() >= kStreamHeaderUsed &&
        ReadLe32(file + header.body.begin + kStreamTypeOffset) == streamType &&
        FindChild(file, chunk.body, kStreamFormat, 0, &format)) {
      *stream = StreamChunks{index, header.body, format.body};
      return true;
    }
    ++index;
  }
  return false;
}

// "NNdc" (compressed) or "NNdb" (uncompressed) for video stream NN, "NNwb" for audio.
bool IsFrameChunk(uint32_t id, size_t streamIndex, uint32_t streamType = kVideoStream) {
  const uint32_t digits = static_cast<uint32_t>('0' + streamIndex / 10) |
                          static_cast<uint32_t>('0' + streamIndex % 10) << 8;
  if ((id & 0xFFFF) != digits) return false;
  if (streamType == kAudioStream) return id >> 16 == ('w' | 'b' << 8);
  return id >> 16 == ('d' | 'c' << 8) || id >> 16 == ('d' | 'b' << 8);
}

// The frames the legacy index lists, in its order; false unless every entry of the stream
// names a whole chunk of that id and size, each after the one before, so that no frame is
// listed twice and the frames together are never more than the file. Its offsets count from
// the movi list's type, or, in some writers' files, from the file's start: the first entry
// tells which.
bool FramesFromIndex(const uint8_t* file, Span whole, Span avi, size_t streamIndex,
                     std::vector<Span>* frames) {
  Chunk index;
  Chunk movie;
  if (!FindChild(file, avi, kLegacyIndex, 0, &index) ||
      !FindChild(file, avi, kList, kMovieList, &movie)) {
    return false;
  }
  const size_t relativeBase = movie.body.begin - kListTypeSize;
  size_t base = 0;
  bool baseKnown = false;
  std::vector<Span> listed;
  for (size_t at = index.body.begin; index.body.end - at >= kIndexEntrySize;
       at += kIndexEntrySize) {
    const uint32_t id = ReadLe32(file + at);
    if (!IsFrameChunk(id, streamIndex)) continue;
    const size_t offset = ReadLe32(file + at + 8);
    const size_t size = ReadLe32(file + at + 12);
    auto namesChunk = [&](size_t from) {
      if (from > whole.end || offset > whole.end - from) return false;
      const size_t chunk = from + offset;
      return whole.end - chunk >= kChunkHeaderSize && ReadLe32(file + chunk) == id &&
             ReadLe32(file + chunk + 4) == size && size <= whole.end - chunk - kChunkHeaderSize;
    };
    if (!baseKnown) {
      base = namesChunk(relativeBase) ? relativeBase : 0;
      baseKnown = true;
    }
    if (!namesChunk(base)) return false;
    const size_t begin = base + offset + kChunkHeaderSize;
    if (!listed.empty() && begin < listed.back().end + kChunkHeaderSize) return false;
    listed.push_back(Span{begin, begin + size});
  }
  if (listed.empty()) return false;
  *frames = std::move(listed);
  return true;
}

// The whole frame chunks of one movi list, "rec " groups included.
void CollectMovieFrames(const uint8_t* file, Span list, size_t streamIndex, uint32_t streamType,
                        bool inRecord, std::vector<Span>* frames) {
  ChunkWalker walker(file, list);
  Chunk chunk;
  while (walker.Next(&chunk)) {
    if (!chunk.whole) return;
    if (!inRecord && chunk.id == kList && chunk.type == kRecordList) {
      CollectMovieFrames(file, chunk.body, streamIndex, streamType, true, frames);
    } else if (IsFrameChunk(chunk.id, streamIndex, streamType)) {
      frames->push_back(chunk.body);
    }
  }
}

// The frames of every movi list, in the file's first RIFF and in the extension RIFFs after it.
std::vector<Span> FramesFromMovieLists(const uint8_t* file, Span whole, size_t streamIndex,
                                       uint32_t streamType = kVideoStream) {
  std::vector<Span> frames;
  ChunkWalker riffs(file, whole);
  Chunk riff;
  while (riffs.Next(&riff)) {
    if (riff.id != kRiff || (riff.type != kAvi && riff.type != kAviExtension)) continue;
    ChunkWalker children(file, riff.body);
    Chunk child;
    while (children.Next(&child)) {
      if (child.id == kList && child.type == kMovieList) {
        CollectMovieFrames(file, child.body, streamIndex, streamType, false, &frames);
      }
    }
  }
  return frames;
}

int32_t ReadLeSigned32(const uint8_t* at) { return static_cast<int32_t>(ReadLe32(at)); }

// A reason the stream's format or rate cannot be played, or empty.
std::string CheckVideoStream(const uint8_t* file, const StreamChunks& stream) {
  if (stream.format.Size() < kBitmapInfoHeaderSize) return "the video format is cut short";
  const uint8_t* format = file + stream.format.begin;
  const uint32_t biSize = ReadLe32(format + kBiSizeOffset);
  if (biSize < kBitmapInfoHeaderSize || biSize > stream.format.Size()) {
    return "the video format's header size is wrong";
  }
  const int32_t width = ReadLeSigned32(format + kBiWidthOffset);
  const int32_t height = ReadLeSigned32(format + kBiHeightOffset);
  if (width <= 0 || width > kLargestDimension || height == 0 || height < -kLargestDimension ||
      height > kLargestDimension) {
    return "the video's picture size is out of range";
  }
  const uint64_t scale = ReadLe32(file + stream.header.begin + kScaleOffset);
  const uint64_t rate = ReadLe32(file + stream.header.begin + kRateOffset);
  if (scale == 0 || rate < kFewestFramesPerSecond * scale || rate > kMostFramesPerSecond * scale) {
    return "the video's frame rate is not 1 to 100 frames per second";
  }
  return "";
}

// The first audio stream's format and the bytes of its chunks; nothing for a file without one,
// or with one whose format is no whole WAVEFORMATEX.
void ReadSound(const uint8_t* file, Span whole, Span avi, std::vector<uint8_t>* waveFormat,
               std::vector<uint8_t>* sound) {
  StreamChunks stream;
  if (!FindStream(file, avi, kAudioStream, &stream) || stream.index > kLargestStreamIndex ||
      stream.format.Size() < kWaveFormatSize) {
    return;
  }
  waveFormat->assign(file + stream.format.begin, file + stream.format.end);
  for (const Span& span : FramesFromMovieLists(file, whole, stream.index, kAudioStream)) {
    sound->insert(sound->end(), file + span.begin, file + span.end);
  }
}

}  // namespace

bool AviClip::Parse(const uint8_t* bytes, size_t size, AviClip* clip, std::string* error) {
  const Span whole{0, size};
  ChunkWalker top(bytes, whole);
  Chunk riff;
  if (!top.Next(&riff) || riff.id != kRiff || riff.type != kAvi) {
    return Fail(error, "not an AVI file");
  }
  StreamChunks stream;
  if (!FindStream(bytes, riff.body, kVideoStream, &stream)) return Fail(error, "no video stream");
  if (stream.index > kLargestStreamIndex)
    return Fail(error, "the video stream's number is over 99");
  const std::string reason = CheckVideoStream(bytes, stream);
  if (!reason.empty()) return Fail(error, reason);
  std::vector<Span> spans;
  if (!FramesFromIndex(bytes, whole, riff.body, stream.index, &spans)) {
    spans = FramesFromMovieLists(bytes, whole, stream.index);
  }
  if (spans.empty()) return Fail(error, "the video stream has no frames");

  AviClip parsed;
  parsed.bitmapInfo.assign(bytes + stream.format.begin, bytes + stream.format.end);
  parsed.scale = ReadLe32(bytes + stream.header.begin + kScaleOffset);
  parsed.rate = ReadLe32(bytes + stream.header.begin + kRateOffset);
  parsed.frames.reserve(spans.size());
  for (const Span& span : spans) parsed.frames.emplace_back(bytes + span.begin, bytes + span.end);
  ReadSound(bytes, whole, riff.body, &parsed.waveFormat, &parsed.sound);
  *clip = std::move(parsed);
  return true;
}

bool AviClip::Load(const std::string& path, AviClip* clip, std::string* error) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return Fail(error, "cannot read " + path);
  const std::streamoff size = file.tellg();
  if (size < 0) return Fail(error, "cannot read " + path);
  if (size > kLargestFile) return Fail(error, path + " is larger than 1 GiB");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return Fail(error, "cannot read " + path);
  }
  return Parse(bytes.data(), bytes.size(), clip, error);
}

uint32_t AviClip::Compression() const { return ReadLe32(bitmapInfo.data() + kBiCompressionOffset); }

uint16_t AviClip::BitCount() const { return ReadLe16(bitmapInfo.data() + kBiBitCountOffset); }

int32_t AviClip::Width() const { return ReadLeSigned32(bitmapInfo.data() + kBiWidthOffset); }

int32_t AviClip::Height() const { return ReadLeSigned32(bitmapInfo.data() + kBiHeightOffset); }

int64_t AviClip::FrameDuration() const {
  return kReferenceTimePerSecond * static_cast<int64_t>(scale) / static_cast<int64_t>(rate);
}

size_t AviClip::LargestFrame() const {
  size_t largest = 0;
  for (const std::vector<uint8_t>& frame : frames) largest = std::max(largest, frame.size());
  return largest;
}

const std::vector<uint8_t>& AviClip::FrameFor(int64_t frameNumber) const {
  const int64_t count = static_cast<int64_t>(frames.size());
  return frames[static_cast<size_t>(((frameNumber - 1) % count + count) % count)];
}
