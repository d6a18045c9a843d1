#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "record/RecordingFile.h"

// The stream an AviWriter records, as the AVI stream format carries it. A video stream: its
// picture format (a BITMAPINFOHEADER and whatever follows it: palette, codec data) and its frame
// time. An audio stream: its WAVEFORMATEX and whatever follows it (a codec's extra bytes), and
// no picture format.
struct AviStreamFormat {
  std::vector<uint8_t> bitmapInfo;  // video: at least the 40 bytes of a BITMAPINFOHEADER
  int64_t avgTimePerFrame = 0;      // video: in 100 ns units; 0 stands for 25 frames a second
  std::vector<uint8_t> waveFormat;  // audio: at least the 18 bytes of a WAVEFORMATEX
};

// Writes one video or audio stream as an AVI file with an OpenDML (AVI 2.0) index, frame by
// frame, as the frames come: each frame is stored as it is given (no re-encoding), an empty
// frame as a chunk of length 0 ("nothing new": the picture stays, and the file's time goes on).
// An audio stream's frames are its packets of sound, whose time is their length: its file's
// time is the sound it holds, and an empty frame adds none.
//
// The file stays readable up to its last second of frames at any moment, also when the
// process dies: after every second of frames (by the stream's rate; for audio, of sound by its
// bytes a second) the writer appends an index
// chunk for them, hands everything to the file and brings the header up to date (the super
// index's entries, the sizes, the frame counts). The first RIFF segment ("AVI ") holds at most
// Limits::segmentBytes (1 GiB) and closes with a legacy idx1 index as well; the frames beyond go
// into "AVIX" segments of the same size, so a file may pass 1 GB and stay valid. The super
// index has room for Limits::indexEntries index chunks (16384: four and a half hours at one a
// second); once it is full, WriteFrame answers IndexFull and the file is complete up to there.
//
// One thread calls it. A write the file refuses ends the writing: every later call answers
// WriteFailed without touching the file, which stays valid up to its last index.
class AviWriter {
 public:
  struct Limits {
    uint64_t segmentBytes = uint64_t{1} << 30;
    uint32_t indexEntries = 16384;
  };
  enum class Status { Ok, WriteFailed, IndexFull };

  AviWriter(RecordingFile* file, const AviStreamFormat& format, Limits limits);
  AviWriter(RecordingFile* file, const AviStreamFormat& format) : AviWriter(file, format, {}) {}
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Writes the header. WriteFailed also when the format has neither a BITMAPINFOHEADER nor a
  // WAVEFORMATEX with a rate and a block size.
  Status Begin();
  // Appends one frame; `length` 0 makes an empty frame. A key frame is marked so in the index.
  Status WriteFrame(const uint8_t* data, uint32_t length, bool keyFrame);
  // Indexes what is left and closes the segment: the file is complete.
  Status Finish();

  uint64_t FramesWritten() const { return totalFrames; }
  // Frames per index chunk: one second of frames at the stream's rate, at least one.
  uint32_t FramesPerIndex() const { return framesPerIndex; }
  // Each frame's time in the file, in 100 ns units: the format's, or 25 frames a second.
  int64_t FrameTime() const { return frameTime; }
  // Whether the stream is audio, whose time is its sound, not its count of frames.
  bool IsAudio() const { return !format.waveFormat.empty(); }

 private:
  struct BlockEntry {
    uint64_t dataOffset;  // of the chunk's data, past its 8-byte header
    uint32_t size;        // the data's length; bit 31 set for a frame that is not a key frame
  };

  Status Fail();
  void AppendChunkHeader(uint32_t fourcc, uint32_t size);
  void AppendBytes(const void* bytes, size_t count);
  void AppendLe32(uint32_t value);
  void AppendLe16(uint16_t value);
  void AppendLe64(uint64_t value);
  bool FlushPending();
  bool OverwriteLe32(uint64_t offset, uint32_t value);
  bool OverwriteLe64(uint64_t offset, uint64_t value);
  void AppendHeader();
  Status IndexBlock();
  Status CloseSegment();
  void OpenSegment();
  bool UpdateHeader();
  // The stream's length in its own units: frames, or an audio stream's blocks.
  uint64_t StreamLength(uint64_t frames, uint64_t bytes) const;
  bool BlockComplete() const;
  void AppendStreamHeader(int32_t width, uint32_t rows);

  RecordingFile* const file;
  const AviStreamFormat format;
  const Limits limits;
  int64_t frameTime = 0;
  uint32_t rate = 0;
  uint32_t scale = 0;
  uint32_t framesPerIndex = 1;
  uint32_t chunkId = 0;  // "00db" for uncompressed pictures, "00dc" otherwise, "00wb" for sound
  // Audio: the WAVEFORMATEX's block size and bytes a second (the index's step); 0 for video.
  uint32_t blockAlign = 0;
  uint32_t bytesPerSecond = 0;

  bool failed = false;
  std::vector<uint8_t> pending;  // appended bytes not yet handed to the file
  uint64_t fileEnd = 0;          // of the file as written, pending bytes included

  // Where the header's changing fields are.
  uint64_t avihAt = 0;
  uint64_t strhAt = 0;
  uint64_t superIndexAt = 0;
  uint64_t dmlhAt = 0;

  uint64_t segmentStart = 0;  // of the current RIFF chunk
  uint64_t moviListAt = 0;    // of the current "LIST" "movi"
  uint64_t moviEnd = 0;       // where the current movi list ends once closed; 0 while open
  bool firstSegment = true;
  uint64_t segmentFrames = 0;
  uint64_t firstSegmentFrames = 0;
  uint64_t totalFrames = 0;
  uint64_t totalBytes = 0;  // of every frame's data
  uint64_t blockBytes = 0;  // of the frames since the last index chunk
  uint32_t largestChunk = 0;
  bool hasLegacyIndex = false;
  uint32_t superEntries = 0;
  std::vector<BlockEntry> block;     // frames since the last index chunk
  std::vector<uint8_t> legacyIndex;  // the first segment's idx1 entries, 16 bytes each
};
