#pragma once

#include <cstdint>
#include <vector>

#include "net/StreamProtocol.h"

// Builders for the bytes a stream server sends, shared by the test server, the command-line
// server, the tests and the benchmark.

// One stream record: its cbFormat on the wire is formatBlock.size().
struct StreamRecord {
  int8_t streamNumber;
  MediaTypeImage mediaType;
  std::vector<uint8_t> formatBlock;
};

// 00 00 00, the record count, then every record back to back.
std::vector<uint8_t> BuildStreamReply(const std::vector<StreamRecord>& records);

// The 48-byte header (marker 00 00 00 BA, frame number, stream number, payload length) and the
// payload.
std::vector<uint8_t> BuildPacket(int32_t frameNumber, uint16_t streamNumber,
                                 const std::vector<uint8_t>& payload);

// MEDIATYPE_Video with FORMAT_VideoInfo and the given subtype and sample fields.
MediaTypeImage VideoInfoImage(const WireGuid& subtype, bool fixedSizeSamples,
                              bool temporalCompression, uint32_t sampleSize, uint32_t cbFormat);

// The video subtype a FOURCC names: {FOURCC-0000-0010-8000-00AA00389B71}.
WireGuid FourccSubtype(uint32_t fourcc);

// MEDIASUBTYPE_RGB555, _RGB24 or _RGB32 for 16, 24 or 32 bits per pixel; false for others.
bool RgbSubtype(uint16_t bitCount, WireGuid* subtype);

// A VIDEOINFOHEADER: empty rectangles, the bit rate, the frame time and `bitmapInfo` (a
// BITMAPINFOHEADER and whatever follows it) as its bmiHeader.
std::vector<uint8_t> VideoInfoAround(const std::vector<uint8_t>& bitmapInfo, uint32_t bitRate,
                                     int64_t avgTimePerFrame);

// MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo with fixed-size samples of
// width * height * 3 bytes (rows padded to four bytes).
MediaTypeImage Rgb24VideoImage(int width, int height);

// The bytes of a VIDEOINFOHEADER for a bottom-up RGB24 picture at the given frame rate.
std::vector<uint8_t> VideoInfoFormat(int width, int height, int framesPerSecond);

// A record of an RGB24 video stream with its VIDEOINFOHEADER.
StreamRecord Rgb24VideoRecord(int8_t streamNumber, int width, int height, int framesPerSecond);
// A record of an H.264 stream with a bare VIDEOINFOHEADER, as a camera server would offer it.
StreamRecord H264VideoRecord(int8_t streamNumber, int width, int height, int framesPerSecond);

// The audio codings the test servers send, mono at 8 kHz: 16-bit PCM, G.711 µ-law and A-law
// (8 bits a sample).
enum class AudioCoding { Pcm, MuLaw, ALaw };

// MEDIATYPE_Audio with the subtype of the WAVEFORMATEX's format tag, FORMAT_WaveFormatEx and
// `waveFormat` (a WAVEFORMATEX and whatever follows it) as the format block.
StreamRecord WaveFormatRecord(int8_t streamNumber, const std::vector<uint8_t>& waveFormat);
// A record of an audio stream in the coding, mono at 8 kHz.
StreamRecord AudioRecord(int8_t streamNumber, AudioCoding coding);
// A record of a raw AAC stream (format tag 0x00FF), its AudioSpecificConfig after the
// WAVEFORMATEX.
StreamRecord AacAudioRecord(int8_t streamNumber, uint32_t samplesPerSecond, uint32_t channels,
                            const std::vector<uint8_t>& audioSpecificConfig);
