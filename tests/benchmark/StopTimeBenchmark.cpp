// How long Telvoro_Stop takes, through the exports as a host calls them, for playbacks whose
// streams differ in what the teardown has to wait for: a stream without a video window, a stream
// at one frame a second, eight streams, a stream that has stalled beside a playing one, and a
// server that has gone silent. Each
// playback plays for a moment before it is stopped. Prints the fastest, the median and the
// slowest stop of each; judges nothing.
//
//   telvoro-stop-benchmark.exe [--runs N] [--only TEXT]   (the scenarios whose name holds TEXT)

#include <windows.h>

#include <dshow.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/TestStreamServer.h"

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 60;
constexpr DWORD kPlayMs = 1500;
constexpr DWORD kLimitMs = 10000;
const char kLoopback[] = "127.0.0.1";

// 16-bit stereo PCM at 44.1 kHz: rendered by an audio renderer, which has no video window.
StreamRecord PcmAudioRecord(int8_t streamNumber) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 44100 * 4;
  StreamRecord record;
  record.streamNumber = streamNumber;
  record.mediaType = {};
  std::memcpy(&record.mediaType.majortype, &MEDIATYPE_Audio, sizeof(GUID));
  std::memcpy(&record.mediaType.subtype, &MEDIASUBTYPE_PCM, sizeof(GUID));
  std::memcpy(&record.mediaType.formattype, &FORMAT_WaveFormatEx, sizeof(GUID));
  record.mediaType.bFixedSizeSamples = 1;
  record.mediaType.lSampleSize = 4;
  record.formatBlock.resize(sizeof format);
  std::memcpy(record.formatBlock.data(), &format, sizeof format);
  record.mediaType.cbFormat = static_cast<uint32_t>(record.formatBlock.size());
  return record;
}

struct Scenario {
  const char* name;
  std::vector<StreamRecord> records;
  ServerScript start;
  // Needs a renderer the machine may lack (an audio device): not rendering is told, not failed.
  bool optional = false;
};

// The start reply, then `rounds` rounds of one packet per record in `sending`, `pauseMs` apart;
// a record listed but not sending has stalled.
ServerScript Frames(const std::vector<StreamRecord>& records, size_t sending, int rounds,
                    int pauseMs) {
  ServerScript script;
  script.Send(BuildStreamReply(records));
  for (int32_t frame = 1; frame <= rounds; ++frame) {
    for (size_t i = 0; i < sending; ++i) {
      const StreamRecord& record = records[i];
      const uint16_t number = PacketStreamNumber(record.streamNumber);
      const bool audio = record.mediaType.majortype.data1 == MEDIATYPE_Audio.Data1;
      const std::vector<uint8_t> payload = audio
                                               ? std::vector<uint8_t>(44100 * 4 * pauseMs / 1000, 0)
                                               : PaintedFrame(kWidth, kHeight, number, frame);
      script.Send(BuildPacket(frame, number, payload));
    }
    script.Pause(pauseMs);
  }
  return script;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  const std::vector<StreamRecord> audio = {PcmAudioRecord(0)};
  scenarios.push_back({"no video window (PCM audio)", audio, Frames(audio, 1, 200, 40), true});
  const std::vector<StreamRecord> one = VideoRecords({0}, kWidth, kHeight);
  scenarios.push_back({"one stream at 1 fps", one, Frames(one, 1, 10, 1000)});
  const std::vector<StreamRecord> eight = VideoRecords({0, 1, 2, 3, 4, 5, 6, 7}, kWidth, kHeight);
  scenarios.push_back({"eight streams at 25 fps", eight, Frames(eight, 8, 150, 40)});
  const std::vector<StreamRecord> two = VideoRecords({0, 1}, kWidth, kHeight);
  ServerScript stalled = Frames(two, 2, 3, 40);
  for (int32_t frame = 4; frame <= 150; ++frame) {
    stalled.Send(BuildPacket(frame, 0, PaintedFrame(kWidth, kHeight, 0, frame))).Pause(40);
  }
  scenarios.push_back({"stream 1 stalled beside stream 0", two, stalled});
  // The connection stays open with nothing on it.
  scenarios.push_back({"server silent after 3 frames", one, Frames(one, 1, 3, 40)});
  return scenarios;
}

// One playback of the scenario, stopped after kPlayMs: the stop's duration in milliseconds,
// or a negative value when the playback did not start or stop.
double TimeOneStop(TelvoroLibrary& library, TestStreamServer& server, HostWindow& host,
                   const Scenario& scenario) {
  server.SetQueryScript(QueryScript(scenario.records));
  server.SetStartScript(scenario.start);
  library.Init();
  int offered[kMaxStreams] = {};
  int count = 0;
  if (library.InitStream(offered, &count, kLoopback, server.Port()) != 0) return -1;
  if (library.Start(offered, count, host.Handle(), 4 * kWidth, 2 * kHeight) != 0) return -2;
  // SetSize acts once the graph runs; the first stream's figures show it plays.
  HostWindow::PumpUntil(
      [&] {
        TelvoroStreamStats stats = {};
        stats.cbSize = sizeof stats;
        return library.GetStreamStats(0, &stats) == 0 && stats.framesDelivered > 0;
      },
      kLimitMs);
  HostWindow::Pump(kPlayMs);
  LARGE_INTEGER frequency;
  LARGE_INTEGER begin;
  LARGE_INTEGER end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  const int stopped = library.Stop();
  QueryPerformanceCounter(&end);
  library.Uninit();
  if (stopped != 0) return -3;
  return 1000.0 * static_cast<double>(end.QuadPart - begin.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  TelvoroLibrary& library = TelvoroLibrary::Get();
  if (library.Module() == nullptr) {
    std::fprintf(stderr, "Telvoro.dll did not load\n");
    return 1;
  }
  HostWindow host(4 * kWidth, 2 * kHeight);
  // The library's own lines are not wanted; the figures go to standard error.
  SetEnvironmentVariableA("TELVORO_LOG", "off");
  bool played = true;
  for (const Scenario& scenario : Scenarios()) {
    if (!only.empty() && std::string(scenario.name).find(only) == std::string::npos) continue;
    TestStreamServer server;
    std::vector<double> stops;
    for (int run = 0; run < runs; ++run) {
      const double milliseconds = TimeOneStop(library, server, host, scenario);
      if (milliseconds < 0) {
        std::fprintf(stderr, "%-36s did not play (%g)\n", scenario.name, milliseconds);
        played = played && scenario.optional;
        break;
      }
      stops.push_back(milliseconds);
    }
    if (stops.empty()) continue;
    std::sort(stops.begin(), stops.end());
    std::fprintf(stderr, "%-36s stop: min %7.1f ms  median %7.1f ms  max %7.1f ms  (%zu stops)\n",
                 scenario.name, stops.front(), stops[stops.size() / 2], stops.back(), stops.size());
  }
  return played ? 0 : 1;
}
