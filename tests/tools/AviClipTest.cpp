/*
 * Checks that AviClip::Parse gets frames, format and rate out of AVI bytes, that it refuses
 * unusable files with a fixed message, and that the packets and stream records made from a clip
 * carry the right bytes. The in-memory tests share one path: an AviShape is altered, MakeAvi turns
 * it and a list of frames into a file, Parse reads that into a clip, and the result is compared
 * with the same shape and frames. Expected numbers therefore depend on the defaults of AviShape
 * and the sizes in SampleFrames. The ffmpeg test reads files that MakeAvi did not write.
 */
#include "tools/stream_server/AviClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/PacketReceiver.h"
#include "net/WireFormat.h"
#include "tools/stream_server/ClipStreaming.h"
#include "tests/tools/AviFileBuilder.h"

// The AVI reader of the test stream server and the stream records it serves. Files are made by
// a small writer (AviFileBuilder), shaped the way each case needs, or, on the host, by ffmpeg.

namespace {

using avi_test::AviShape;
using avi_test::BitmapInfo;
using avi_test::Bytes;
using avi_test::Fourcc;
using avi_test::MakeAvi;

// Distinct payloads of odd and even sizes, one of them empty (a frame the file leaves out).
std::vector<Bytes> SampleFrames() {
  // Other tests count on these sizes and positions: 20 bytes is the largest sample in the stream
  // records, the empty third frame must yield no packet, and the last frame must be longer than
  // the 5 bytes cut from it.
  return {Bytes(7, 0xA1), Bytes(12, 0xB2), Bytes(), Bytes(3, 0xC3), Bytes(20, 0xD4)};
}

struct ReadCase {
  const char* name;
  AviShape shape;
  size_t framesRead;  // the first frames of SampleFrames the reader must give
};

// Takes a plain function pointer, so the lambdas passed in cannot capture; it lets a table row
// build its altered shape in one expression.
AviShape Shaped(void (*change)(AviShape*)) {
  AviShape shape;
  change(&shape);
  return shape;
}

// The same five frames must come out however the file is laid out, the empty one included, so that
// later frames keep their numbers. The duration is in units of 100 ns: scale 1 over rate 25 gives
// 10,000,000 / 25 = 400000.
TEST(AviClipTest, ReadsTheFramesOfEveryLayout) {
  const ReadCase cases[] = {
      {"legacy index", AviShape(), 5},
      {"index from the file's start", Shaped([](AviShape* s) { s->absoluteIndex = true; }), 5},
      {"no index", Shaped([](AviShape* s) { s->legacyIndex = false; }), 5},
      {"index that names no chunk", Shaped([](AviShape* s) { s->wrongIndexOffset = true; }), 5},
      {"index that lists a frame twice",
       Shaped([](AviShape* s) { s->indexRepeatsFirstFrame = true; }), 5},
      {"rec lists", Shaped([](AviShape* s) { s->recordLists = true; }), 5},
      {"rec lists, no index", Shaped([](AviShape* s) {
         s->recordLists = true;
         s->legacyIndex = false;
       }),
       5},
      {"audio stream first", Shaped([](AviShape* s) { s->audioFirst = true; }), 5},
      {"AVI 2.0 extension", Shaped([](AviShape* s) {
         // The first RIFF then holds frames 1 to 3 and the AVIX one frames 4 and 5, so a reader
         // that stops after the first RIFF gives three.
         s->legacyIndex = false;
         s->framesInExtension = 2;
       }),
       5},
      {"cut inside the last frame", Shaped([](AviShape* s) {
         // The index must go: it would follow the frames, and the cut would fall in it instead.
         // Without it the last 20-byte frame keeps 15 bytes, and the reader must drop it whole,
         // not give it short.
         s->legacyIndex = false;
         s->cutLastFrameBy = 5;
       }),
       4},
  };
  const std::vector<Bytes> frames = SampleFrames();
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeAvi(c.shape, frames);
    AviClip clip;
    std::string error;
    ASSERT_TRUE(AviClip::Parse(file.data(), file.size(), &clip, &error)) << error;
    EXPECT_EQ(clip.Frames(), std::vector<Bytes>(frames.begin(), frames.begin() + c.framesRead));
    EXPECT_EQ(clip.BitmapInfo(), BitmapInfo(c.shape));
    EXPECT_EQ(clip.Compression(), Fourcc("cvid"));
    EXPECT_EQ(clip.FrameDuration(), 400000);
  }
}

struct RefusedCase {
  const char* name;
  Bytes file;
  const char* error;
};

TEST(AviClipTest, RefusesFilesItCannotPlayWithAReason) {
  const std::vector<Bytes> frames = SampleFrames();
  Bytes wave = MakeAvi(AviShape(), frames);
  // The form type stands at byte 8, after the RIFF id and the size.
  WriteLe32(&wave[8], Fourcc("WAVE"));
  Bytes audioOnly = MakeAvi(AviShape(), frames);
  // Steps byte by byte, so it finds the stream type without knowing the header's layout. No sample
  // frame can match, as each repeats a single byte.
  for (size_t at = 0; at + 4 <= audioOnly.size(); ++at) {
    if (ReadLe32(&audioOnly[at]) == Fourcc("vids")) WriteLe32(&audioOnly[at], Fourcc("auds"));
  }
  const RefusedCase cases[] = {
      {"empty", Bytes(), "not an AVI file"},
      {"text", Bytes(64, 'x'), "not an AVI file"},
      {"a RIFF of another form", wave, "not an AVI file"},
      {"no video stream", audioOnly, "no video stream"},
      {"no frames", MakeAvi(AviShape(), {}), "the video stream has no frames"},
      {"format cut short", MakeAvi(Shaped([](AviShape* s) { s->formatSize = 30; }), frames),
       "the video format is cut short"},
      {"header larger than the format",
       MakeAvi(Shaped([](AviShape* s) { s->biSize = 44; }), frames),
       "the video format's header size is wrong"},
      {"zero width", MakeAvi(Shaped([](AviShape* s) { s->width = 0; }), frames),
       "the video's picture size is out of range"},
      {"huge height", MakeAvi(Shaped([](AviShape* s) { s->height = -100000; }), frames),
       "the video's picture size is out of range"},
      {"zero scale", MakeAvi(Shaped([](AviShape* s) { s->scale = 0; }), frames),
       "the video's frame rate is not 1 to 100 frames per second"},
      {"1000 fps", MakeAvi(Shaped([](AviShape* s) { s->rate = 1000; }), frames),
       "the video's frame rate is not 1 to 100 frames per second"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    AviClip clip;
    std::string error;
    EXPECT_FALSE(AviClip::Parse(c.file.data(), c.file.size(), &clip, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(AviClipTest, TruncationAtAnyByteNeverReadsPastTheFile) {
  const Bytes file = MakeAvi(AviShape(), SampleFrames());
  for (size_t size = 0; size < file.size(); ++size) {
    // A copy of exactly `size` bytes, so that the sanitizers see any read past it.
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    AviClip clip;
    std::string error;
    // Refusing a cut file is fine, and so is reading some of its frames; a frame longer than the
    // whole cut file is not.
    if (!AviClip::Parse(cut.data(), cut.size(), &clip, &error)) continue;
    for (const Bytes& frame : clip.Frames()) EXPECT_LE(frame.size(), size);
  }
}

TEST(AviClipTest, LoopedFramesFollowTheFrameNumber) {
  const Bytes file = MakeAvi(AviShape(), SampleFrames());
  AviClip clip;
  std::string error;
  ASSERT_TRUE(AviClip::Parse(file.data(), file.size(), &clip, &error));
  const std::vector<Bytes> frames = SampleFrames();
  // Frame numbers start at 1 and the clip loops after five: 5 gives the last frame, 6 the first
  // again, and 1000001 also the first, since 1000000 % 5 is 0.
  for (int64_t number : {1, 2, 5, 6, 11, 1000001}) {
    EXPECT_EQ(clip.FrameFor(number), frames[static_cast<size_t>((number - 1) % 5)]) << number;
  }
  // A frame the file leaves out is not sent; the next number carries the next frame.
  EXPECT_TRUE(ClipPacket(clip, 3, 0).empty());
  // Number 9 is (9 - 1) % 5 = 3, the 3-byte frame, yet the header must carry 9 itself and not the
  // place in the loop.
  const Bytes packet = ClipPacket(clip, 9, 5);
  ASSERT_EQ(packet.size(), kPacketHeaderSize + frames[3].size());
  const PacketHeader header = ReadPacketHeader(packet.data());
  EXPECT_EQ(header.frameNumber, 9u);
  EXPECT_EQ(header.streamNumber, 5u);
  EXPECT_EQ(Bytes(packet.begin() + kPacketHeaderSize, packet.end()), frames[3]);
}

// Uses EXPECT because ASSERT cannot return from a function with a result, so after a failed parse
// the caller goes on with the clip as it is. The file's bytes are gone on return; the clip must
// hold its own copies.
AviClip ParsedClip(const AviShape& shape, const std::vector<Bytes>& frames) {
  const Bytes file = MakeAvi(shape, frames);
  AviClip clip;
  std::string error;
  EXPECT_TRUE(AviClip::Parse(file.data(), file.size(), &clip, &error)) << error;
  return clip;
}

struct RecordCase {
  const char* name;
  AviShape shape;
  uint32_t subtypeData1;
  uint32_t temporalCompression;
  int64_t avgTimePerFrame;
};

TEST(ClipStreamingTest, RecordCarriesTheFilesFormatAndRate) {
  const RecordCase cases[] = {
      {"Cinepak at 25 fps", AviShape(), Fourcc("cvid"), 1, 400000},
      {"MS Video 1 at 30000/1001 fps, codec data after the header", Shaped([](AviShape* s) {
         // The frame time is rounded down: 10,000,000 * 1001 / 30000 is 333666.67, expected as
         // 333666. A format of 46 bytes leaves 6 bytes of codec data after the 40-byte header, and
         // the record must keep them.
         s->compression = Fourcc("CRAM");
         s->bitCount = 16;
         s->scale = 1001;
         s->rate = 30000;
         s->formatSize = 46;
       }),
       Fourcc("CRAM"), 1, 333666},
      {"Motion JPEG", Shaped([](AviShape* s) { s->compression = Fourcc("MJPG"); }), Fourcc("MJPG"),
       0, 400000},
      {"uncompressed 24-bit", Shaped([](AviShape* s) { s->compression = 0; }), 0xE436EB7D, 0,
       400000},
      {"uncompressed 32-bit", Shaped([](AviShape* s) {
         // Compression 0 names no codec, so the expected subtype follows the bit depth instead of
         // a fourcc.
         s->compression = 0;
         s->bitCount = 32;
       }),
       0xE436EB7E, 0, 400000},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AviClip clip = ParsedClip(c.shape, SampleFrames());
    const StreamRecord record = ClipVideoRecord(3, clip);
    EXPECT_EQ(record.streamNumber, 3);
    EXPECT_EQ(record.mediaType.subtype.data1, c.subtypeData1);
    EXPECT_EQ(record.mediaType.bTemporalCompression, c.temporalCompression);
    EXPECT_EQ(record.mediaType.bFixedSizeSamples, 0u);
    EXPECT_EQ(record.mediaType.lSampleSize, 20u);  // the largest frame
    // A VIDEOINFOHEADER has 48 bytes before its bitmap header, the last 8 of them the frame time,
    // hence the ranges from 40 and from 48 below. The size is asserted first because those ranges
    // would otherwise run past a short block.
    ASSERT_EQ(record.formatBlock.size(), 48 + c.shape.formatSize);
    EXPECT_EQ(record.mediaType.cbFormat, record.formatBlock.size());
    uint8_t avgTime[8];
    WriteLe64(avgTime, static_cast<uint64_t>(c.avgTimePerFrame));
    EXPECT_EQ(Bytes(record.formatBlock.begin() + 40, record.formatBlock.begin() + 48),
              Bytes(avgTime, avgTime + 8));
    EXPECT_EQ(Bytes(record.formatBlock.begin() + 48, record.formatBlock.end()),
              BitmapInfo(c.shape));
  }
}

// A clip's audio stream: its WAVEFORMATEX and its chunks' bytes in order, served a frame
// period of sound per packet (25 fps of 16-bit 8 kHz: 640 bytes), the loop's last piece short.
TEST(ClipStreamingTest, TheClipsSoundIsServedAFramePeriodPerPacket) {
  // Bytes 8 to 11 are the byte rate, 0x3E80 = 16000 a second, and 16000 / 25 gives the 640 bytes
  // of a packet.
  const Bytes pcm = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
  AviShape shape;
  shape.audioFirst = true;
  shape.waveFormat = pcm;
  shape.sound = {Bytes(500, 0x11), Bytes(300, 0x22), Bytes(20, 0x33)};
  const Bytes file = MakeAvi(shape, SampleFrames());
  AviClip clip;
  std::string error;
  ASSERT_TRUE(AviClip::Parse(file.data(), file.size(), &clip, &error)) << error;
  EXPECT_EQ(clip.Frames().size(), 5u);
  EXPECT_EQ(clip.WaveFormat(), pcm);
  Bytes sound(500, 0x11);
  sound.insert(sound.end(), 300, 0x22);
  sound.insert(sound.end(), 20, 0x33);
  EXPECT_EQ(clip.Sound(), sound);
  EXPECT_EQ(ClipSoundProblem(clip), "");
  EXPECT_EQ(ClipAudioRecord(3, clip).formatBlock, pcm);

  // The sound is 820 bytes, so packet 2 carries the remaining 180 and packet 3 starts again at 0
  // instead of joining the tail to the start. Packet 1 spans the first two chunks and part of the
  // third: chunk borders do not matter.
  const struct {
    int32_t frameNumber;
    size_t from, to;  // of the sound
  } kPackets[] = {{1, 0, 640}, {2, 640, 820}, {3, 0, 640}, {4, 640, 820}};
  for (const auto& p : kPackets) {
    const Bytes packet = ClipSoundPacket(clip, p.frameNumber, 3);
    ASSERT_EQ(packet.size(), kPacketHeaderSize + (p.to - p.from)) << p.frameNumber;
    EXPECT_EQ(ReadPacketHeader(packet.data()).frameNumber, static_cast<uint32_t>(p.frameNumber));
    EXPECT_TRUE(std::equal(packet.begin() + kPacketHeaderSize, packet.end(),
                           sound.begin() + static_cast<long>(p.from)))
        << p.frameNumber;
  }
}

TEST(ClipStreamingTest, SoundThatCannotBeCutIsNotServed) {
  const auto withSound = [](uint16_t tag, std::vector<Bytes> chunks) {
    AviShape shape;
    shape.audioFirst = true;
    // The format tag is stored low byte first; the rest describes 8000 Hz mono sound of 8 bits,
    // one byte per sample.
    shape.waveFormat = {static_cast<uint8_t>(tag),
                        static_cast<uint8_t>(tag >> 8),
                        1,
                        0,
                        0x40,
                        0x1F,
                        0,
                        0,
                        0x40,
                        0x1F,
                        0,
                        0,
                        1,
                        0,
                        8,
                        0,
                        0,
                        0};
    shape.sound = std::move(chunks);
    return MakeAvi(shape, SampleFrames());
  };
  // Parse must accept all four files, since their video is good; only ClipSoundProblem tells that
  // the sound cannot be served. Format 85 is the tag 0x55 in decimal. The A-law case has less
  // sound than one packet's 320 bytes and is still served.
  const struct {
    const char* name;
    Bytes file;
    const char* problem;
  } kCases[] = {
      {"no audio stream", MakeAvi(AviShape(), SampleFrames()), "no audio stream"},
      {"MPEG audio", withSound(0x55, {Bytes(10, 1)}), "audio in format 85 is not PCM or G.711"},
      {"no sound", withSound(7, {}), "the audio stream has no sound"},
      {"A-law", withSound(6, {Bytes(10, 1)}), ""},
  };
  for (const auto& c : kCases) {
    AviClip clip;
    std::string error;
    ASSERT_TRUE(AviClip::Parse(c.file.data(), c.file.size(), &clip, &error)) << c.name << error;
    EXPECT_EQ(ClipSoundProblem(clip), c.problem) << c.name;
  }
}

TEST(ClipStreamingTest, ServingProblemsNameTheFrameOrTheFormat) {
  // A payload of exactly the limit passes and one byte more is refused. Frames are counted from 1
  // in the message, and its figures are written out, so a changed limit means changing the text
  // too.
  const size_t limit = static_cast<size_t>(kMaxPayloadLength);
  EXPECT_EQ(ClipServingProblem(ParsedClip(AviShape(), {Bytes(limit, 1)})), "");
  EXPECT_EQ(ClipServingProblem(ParsedClip(AviShape(), {Bytes(4, 1), Bytes(limit + 1, 1)})),
            "frame 2 has 262097 bytes, over the 262096-byte payload limit");
  EXPECT_EQ(ClipServingProblem(ParsedClip(Shaped([](AviShape* s) {
                                            s->compression = 0;
                                            s->bitCount = 8;
                                          }),
                                          SampleFrames())),
            "uncompressed video of 8 bits per pixel is not supported");
}

#ifndef _WIN32
// ffmpeg's files, as the demo and the Windows tests make them.
TEST(AviClipTest, ReadsFfmpegClips) {
  const std::string path = testing::TempDir() + "telvoro-avi-clip-test.avi";
  for (const char* codec : {"cinepak", "msvideo1"}) {
    SCOPED_TRACE(codec);
    // The -y option lets the second codec's clip overwrite the first at the same path.
    const std::string command =
        std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 3 -g 10 -c:v ") +
        codec + " " + path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    AviClip clip;
    std::string error;
    ASSERT_TRUE(AviClip::Load(path, &clip, &error)) << error;
    // 3 seconds at 10 frames a second give 30 frames, each lasting 10,000,000 / 10 units of 100
    // ns.
    EXPECT_EQ(clip.Frames().size(), 30u);
    EXPECT_EQ(clip.Width(), 64);
    EXPECT_EQ(clip.Height(), 48);
    EXPECT_EQ(clip.FrameDuration(), 1000000);
    EXPECT_EQ(clip.Compression(),
              std::string(codec) == "cinepak" ? Fourcc("cvid") : Fourcc("MSVC"));
    EXPECT_EQ(ClipServingProblem(clip), "");
  }
  std::remove(path.c_str());
}
#endif

}  // namespace
