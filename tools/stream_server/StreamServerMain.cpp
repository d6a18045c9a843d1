// telvoro-stream-server: serves synthetic RGB24 video streams (with audio tones beside them when
// asked), or the video of an AVI file, on
// 127.0.0.1 for the demo and for trying the library by hand, or replays a capture (--replay).
// Runs until killed, or for
// --seconds N.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/capture/Capture.h"
#include "tools/stream_server/CaptureReplay.h"
#include "tools/stream_server/ClipStreaming.h"
#include "tools/stream_server/SyntheticStreamServer.h"

namespace {

// Printed by --help and after a bad option. The ranges here are text only: ParseCommandLine
// enforces them through the bounds it hands to the Read functions, so a changed limit has to be
// changed in both places.
constexpr char kUsage[] =
    "usage: telvoro-stream-server [options]\n"
    "  --port P           TCP port on 127.0.0.1 (default 5500, 0: any free port)\n"
    "  --streams N        number of streams offered, 1 to 8 (default 2)\n"
    "  --fps N            frames per second, 1 to 100 (default 25)\n"
    "  --file CLIP.avi    every stream plays the file's first video stream in a loop, at the\n"
    "                     file's rate (not with --fps); exit code 3 when it cannot be read\n"
    "  --audio CODING     offer audio streams after the video ones, a tone in pcm (16-bit),\n"
    "                     ulaw or alaw (G.711), mono at 8 kHz, a packet per frame; or with\n"
    "                     --file, file: the file's audio stream (PCM or G.711) in a loop\n"
    "  --audio-streams N  how many, 1 to 7, with --streams at most 8 in all (default 1)\n"
    "  --skip-every N     never send frame numbers that are multiples of N\n"
    "  --garbage-every N  send bytes that are no packet after every N-th frame\n"
    "  --silent-after N   send nothing after frame N, keeping the connection open\n"
    "  --close-after N    close the connection after frame N\n"
    "  --down-after S     go away S seconds after the start (or after coming back), closing\n"
    "                     every connection and refusing new ones; needs --down-for\n"
    "  --down-for S       ... and come back on the same port S seconds later; the pair may\n"
    "                     be given again for further outages (S may have decimals)\n"
    "  --back-changed     after an outage stream 0 comes back at half the picture size and\n"
    "                     the last stream (of two or more) stays away (not with --file)\n"
    "  --seconds N        stop after N seconds (default: run until killed)\n"
    "  --replay FILE      answer from a capture of telvoro-probe --capture instead (only\n"
    "                     --port and --seconds apply)\n"
    "  --speed X          with --replay: 1 keeps the captured timing (default), 2 is twice as\n"
    "                     fast, 0 sends without pauses\n";

// What ParseCommandLine fills in. The paths point into argv and are not copied; null means the
// option was not given. The Given flags are there because a value equal to its default cannot show
// whether the user typed it, and the checks on pairs of options need to know.
struct ParsedCommandLine {
  SyntheticStreamOptions server;
  int seconds = 0;
  const char* replayPath = nullptr;
  double replaySpeed = 1.0;
  const char* file = nullptr;
  bool fpsGiven = false;
  bool audioGiven = false;
  bool audioStreamsGiven = false;
};

// Exit codes. 1 is used for a port that cannot be had and for a capture that cannot be read.
constexpr int kBadOption = 2;
constexpr int kUnreadableFile = 3;

enum class ParseOutcome { Run, Help, Bad };

// Reads a speed from 0 to 1000 after --speed.
bool ReadSpeed(int argc, char** argv, int* index, double* speed) {
  // Checked before the increment, so a missing value leaves the index on the option. The increment
  // also moves the caller's loop past the value.
  if (*index + 1 >= argc) return false;
  const char* text = argv[++*index];
  char* end = nullptr;
  *speed = std::strtod(text, &end);
  // An empty text parses as 0 with nothing left over, so it needs its own test. NaN fails both
  // comparisons and is refused.
  return *text != '\0' && *end == '\0' && *speed >= 0 && *speed <= 1000;
}

// Reads a time in seconds, 0.01 to 1000000, after an option, as milliseconds.
bool ReadSeconds(int argc, char** argv, int* index, int* milliseconds) {
  if (*index + 1 >= argc) return false;
  const char* text = argv[++*index];
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // The range is written as a negated match so that NaN, which fails both comparisons, is refused
  // too. The upper limit keeps the product below at 1000000000 ms, which fits an int; 1.2346
  // rounds to 1235 ms.
  if (*text == '\0' || *end != '\0' || !(seconds >= 0.01 && seconds <= 1000000)) return false;
  *milliseconds = static_cast<int>(seconds * 1000 + 0.5);
  return true;
}

// --down-after opens an outage, --down-for closes the one it opened.
bool ReadOutage(int argc, char** argv, int* index, bool downFor,
                std::vector<SyntheticStreamOptions::Outage>* outages) {
  // A downForMs below 0 marks an outage still waiting for its --down-for. Comparing with downFor
  // refuses both a --down-for with nothing to close and a second --down-after in a row.
  // --down-after 5 --down-for 2 ends as {5000, 2000}.
  const bool open = !outages->empty() && outages->back().downForMs < 0;
  if (downFor != open) return false;
  int milliseconds = 0;
  if (!ReadSeconds(argc, argv, index, &milliseconds)) return false;
  if (downFor) {
    outages->back().downForMs = milliseconds;
  } else {
    outages->push_back({milliseconds, -1});
  }
  return true;
}

// Reads pcm, ulaw, alaw or file after --audio.
bool ReadCoding(int argc, char** argv, int* index, SyntheticStreamOptions* server) {
  if (*index + 1 >= argc) return false;
  const char* text = argv[++*index];
  // Set on each call, so when --audio is given twice the last one wins: a later pcm turns file off
  // again.
  server->audioFromClip = std::strcmp(text, "file") == 0;
  if (server->audioFromClip) return true;
  const struct {
    const char* name;
    AudioCoding coding;
  } kCodings[] = {
      {"pcm", AudioCoding::Pcm}, {"ulaw", AudioCoding::MuLaw}, {"alaw", AudioCoding::ALaw}};
  for (const auto& known : kCodings) {
    if (std::strcmp(text, known.name) != 0) continue;
    server->audioCoding = known.coding;
    return true;
  }
  return false;
}

// Reads the number after an option; false when it is missing, not a number or out of range.
bool ReadNumber(int argc, char** argv, int* index, long low, long high, int* value) {
  if (*index + 1 >= argc) return false;
  const char* text = argv[++*index];
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  // strtol clamps a number too large for a long, and the clamped value is still outside the ranges
  // the callers pass. *value is written only on success, so a refused number leaves the old value
  // in place.
  if (*text == '\0' || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// Works in two parts: the loop reads each option with its value and stops at the first bad one,
// then the checks after it compare options with each other, since they may come in any order.
// --help wins over whatever follows it, but not over a bad option before it.
ParseOutcome ParseCommandLine(int argc, char** argv, ParsedCommandLine* parsed) {
  SyntheticStreamOptions& server = parsed->server;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (std::strcmp(option, "--help") == 0) return ParseOutcome::Help;
    // An int for ReadNumber to write. It starts at the present port, so the cast below stores the
    // old value back when reading fails.
    int port = server.port;
    bool ok = false;
    if (std::strcmp(option, "--port") == 0) {
      ok = ReadNumber(argc, argv, &i, 0, 65535, &port);
      server.port = static_cast<uint16_t>(port);
    } else if (std::strcmp(option, "--streams") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 8, &server.streamCount);
    } else if (std::strcmp(option, "--fps") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 100, &server.framesPerSecond);
      parsed->fpsGiven = true;
    } else if (std::strcmp(option, "--file") == 0) {
      ok = i + 1 < argc;
      if (ok) parsed->file = argv[++i];
    } else if (std::strcmp(option, "--audio") == 0) {
      ok = ReadCoding(argc, argv, &i, &server);
      parsed->audioGiven = true;
    } else if (std::strcmp(option, "--audio-streams") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 7, &server.audioStreams);
      parsed->audioStreamsGiven = true;
    } else if (std::strcmp(option, "--skip-every") == 0) {
      // Starts at 2, as with 1 every frame number would be a multiple and nothing would be sent.
      ok = ReadNumber(argc, argv, &i, 2, 1000000, &server.skipEvery);
    } else if (std::strcmp(option, "--garbage-every") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &server.garbageEvery);
    } else if (std::strcmp(option, "--silent-after") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &server.silentAfter);
    } else if (std::strcmp(option, "--close-after") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &server.closeAfter);
    } else if (std::strcmp(option, "--down-after") == 0) {
      ok = ReadOutage(argc, argv, &i, false, &server.outages);
    } else if (std::strcmp(option, "--down-for") == 0) {
      ok = ReadOutage(argc, argv, &i, true, &server.outages);
    } else if (std::strcmp(option, "--back-changed") == 0) {
      ok = server.backChanged = true;
    } else if (std::strcmp(option, "--seconds") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &parsed->seconds);
    } else if (std::strcmp(option, "--replay") == 0 && i + 1 < argc) {
      parsed->replayPath = argv[++i];
      ok = true;
    } else if (std::strcmp(option, "--speed") == 0) {
      ok = ReadSpeed(argc, argv, &i, &parsed->replaySpeed);
    }
    if (!ok) {
      std::fprintf(stderr, "telvoro-stream-server: bad option %s\n%s", option, kUsage);
      return ParseOutcome::Bad;
    }
  }
  // Only the last outage can be open, as ReadOutage refuses to start another before it is closed.
  // Left at -1, it would reach RunWithOutages as the time to stay down.
  if (!server.outages.empty() && server.outages.back().downForMs < 0) {
    std::fprintf(stderr, "telvoro-stream-server: --down-after needs a --down-for\n");
    return ParseOutcome::Bad;
  }
  if (parsed->file != nullptr && server.backChanged) {
    std::fprintf(stderr, "telvoro-stream-server: --back-changed paints its frames, not --file\n");
    return ParseOutcome::Bad;
  }
  // Comes before the sum below so that a bare --audio is counted: --streams 8 --audio pcm makes 9
  // and is refused.
  if (parsed->audioGiven && server.audioStreams == 0) server.audioStreams = 1;
  if (server.streamCount + server.audioStreams > kMaxStreams) {
    std::fprintf(stderr, "telvoro-stream-server: at most 8 streams with the audio ones\n");
    return ParseOutcome::Bad;
  }
  if (parsed->audioStreamsGiven && !parsed->audioGiven) {
    std::fprintf(stderr, "telvoro-stream-server: --audio-streams needs --audio\n");
    return ParseOutcome::Bad;
  }
  // The server builds these audio records from the clip, which is loaded only when --file names
  // one.
  if (server.audioFromClip && parsed->file == nullptr) {
    std::fprintf(stderr, "telvoro-stream-server: --audio file needs --file\n");
    return ParseOutcome::Bad;
  }
  if (parsed->file != nullptr && parsed->fpsGiven) {
    std::fprintf(stderr, "telvoro-stream-server: --file plays at the file's rate, not --fps\n");
    return ParseOutcome::Bad;
  }
  return ParseOutcome::Run;
}

void RunFor(int seconds) {
  if (seconds == 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

using Clock = std::chrono::steady_clock;

// Sleeps until `when`; false, having slept until `end`, when that comes first.
bool SleepUntil(Clock::time_point when, Clock::time_point end) {
  // When both times are the same the result is false, so no outage begins or ends at the very
  // moment the run is over.
  std::this_thread::sleep_until(std::min(when, end));
  return when < end;
}

// Serves until --seconds have passed (or for ever), going away and coming back as the outages
// say. 1 when the port cannot be had again.
int RunWithOutages(SyntheticStreamServer& server, const ParsedCommandLine& parsed) {
  const Clock::time_point started = Clock::now();
  // A hundred years stands for "until killed".
  const std::chrono::seconds runFor = parsed.seconds > 0 ? std::chrono::seconds(parsed.seconds)
                                                         : std::chrono::hours(24 * 365 * 100);
  // Each wait is cut at this one moment, so outages do not lengthen the run. A hundred years is
  // about 3.2e18 ns, which leaves room in a 64-bit nanosecond clock for the start time, where the
  // longest possible duration would overflow.
  const Clock::time_point end = started + runFor;
  Clock::time_point up = started;
  for (const SyntheticStreamOptions::Outage& outage : parsed.server.outages) {
    // Counted from the start or from the last return. Two pairs of --down-after 5 --down-for 2 go
    // down at 5 s, return at 7 s, go down at 12 s and return at 14 s, plus the time that stopping
    // and listening take. On false the server is still up, and main stops it.
    if (!SleepUntil(up + std::chrono::milliseconds(outage.downAfterMs), end)) return 0;
    server.Stop();
    std::printf("down for %.3g s\n", outage.downForMs / 1000.0);
    std::fflush(stdout);
    // Counted once Stop has returned, so the server is away for the full time however long
    // stopping took.
    if (!SleepUntil(Clock::now() + std::chrono::milliseconds(outage.downForMs), end)) return 0;
    if (!server.ComeBack()) {
      std::fprintf(stderr, "telvoro-stream-server: cannot listen on 127.0.0.1:%u again\n",
                   static_cast<unsigned>(server.Port()));
      return 1;
    }
    up = Clock::now();
    std::printf("back on 127.0.0.1:%u, %d streams\n", static_cast<unsigned>(server.Port()),
                static_cast<int>(server.Offered().size()));
    std::fflush(stdout);
  }
  std::this_thread::sleep_until(end);
  return 0;
}

int Replay(const ParsedCommandLine& parsed) {
  Capture capture;
  std::string error;
  if (!Capture::Read(parsed.replayPath, &capture, &error)) {
    std::fprintf(stderr, "telvoro-stream-server: %s\n", error.c_str());
    return 1;
  }
  CaptureReplay replay(std::move(capture), parsed.replaySpeed);
  if (!replay.Start(parsed.server.port)) {
    std::fprintf(stderr, "telvoro-stream-server: cannot listen on 127.0.0.1:%u\n",
                 static_cast<unsigned>(parsed.server.port));
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u, replaying %s\n", static_cast<unsigned>(replay.Port()),
              parsed.replayPath);
  std::fflush(stdout);
  RunFor(parsed.seconds);
  replay.Stop();
  return 0;
}

// Reads the clip into the options; false after a line that says why it cannot be served.
bool LoadClip(const char* path, SyntheticStreamOptions* server) {
  auto clip = std::make_shared<AviClip>();
  std::string error;
  // An empty error means no problem so far, so a later check runs only when the earlier ones
  // passed, and the first problem is the one printed. The sound is checked only when --audio file
  // is going to send it.
  if (AviClip::Load(path, clip.get(), &error)) error = ClipServingProblem(*clip);
  if (error.empty() && server->audioFromClip) error = ClipSoundProblem(*clip);
  if (!error.empty()) {
    std::fprintf(stderr, "telvoro-stream-server: %s: %s\n", path, error.c_str());
    return false;
  }
  server->clip = std::move(clip);
  return true;
}

// What each stream carries, for the line that says the server listens.
std::string Describe(const ParsedCommandLine& parsed) {
  if (parsed.file == nullptr) {
    return std::to_string(parsed.server.framesPerSecond) + " frames per second";
  }
  const AviClip& clip = *parsed.server.clip;
  char fps[32];
  // The factor 1.0 makes this a division of doubles. Three significant digits print 25/2 as 12.5
  // and 30000/1001 as 30.
  std::snprintf(fps, sizeof fps, "%.3g", 1.0 * clip.RateNumerator() / clip.RateDenominator());
  return std::string(parsed.file) + " (" + std::to_string(clip.Frames().size()) + " frames at " +
         fps + " frames per second)";
}

// The audio streams beside the video, for the same line.
std::string DescribeAudio(const SyntheticStreamOptions& server) {
  if (server.audioStreams == 0) return "";
  if (server.audioFromClip) {
    return ", " + std::to_string(server.audioStreams) + " audio streams (the file's sound)";
  }
  const char* coding = server.audioCoding == AudioCoding::Pcm     ? "16-bit PCM"
                       : server.audioCoding == AudioCoding::MuLaw ? "G.711 u-law"
                                                                  : "G.711 A-law";
  return ", " + std::to_string(server.audioStreams) + " audio streams (" + coding + " 8 kHz)";
}
}  // namespace

// Settles the mode before anything listens. Replay comes before LoadClip, so --file is not read in
// a replay, and LoadClip comes before the server is built, because the server gets the clip with
// its options.
int main(int argc, char** argv) {
  ParsedCommandLine parsed;
  const ParseOutcome outcome = ParseCommandLine(argc, argv, &parsed);
  if (outcome == ParseOutcome::Help) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (outcome == ParseOutcome::Bad) return kBadOption;
  if (parsed.replayPath != nullptr) return Replay(parsed);
  if (parsed.file != nullptr && !LoadClip(parsed.file, &parsed.server)) return kUnreadableFile;
  SyntheticStreamServer server(parsed.server);
  if (!server.Start()) {
    std::fprintf(stderr, "telvoro-stream-server: cannot listen on 127.0.0.1:%u\n",
                 static_cast<unsigned>(parsed.server.port));
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u, %d streams, %s%s\n", static_cast<unsigned>(server.Port()),
              parsed.server.streamCount, Describe(parsed).c_str(),
              DescribeAudio(parsed.server).c_str());
  std::fflush(stdout);
  const int served = RunWithOutages(server, parsed);
  // Reached with the server up, or already down when the time ran out or the port was lost during
  // an outage, so Stop must cope with an earlier Stop.
  server.Stop();
  return served;
}
