// telvoro-stream-server: serves synthetic RGB24 video streams, or the video of an AVI file, on
// 127.0.0.1 for the demo and for trying the library by hand. Runs until killed, or for
// --seconds N.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "tools/stream_server/ClipStreaming.h"
#include "tools/stream_server/SyntheticStreamServer.h"

namespace {

constexpr char kUsage[] =
    "usage: telvoro-stream-server [options]\n"
    "  --port P           TCP port on 127.0.0.1 (default 5500, 0: any free port)\n"
    "  --streams N        number of streams offered, 1 to 8 (default 2)\n"
    "  --fps N            frames per second, 1 to 100 (default 25)\n"
    "  --file CLIP.avi    every stream plays the file's first video stream in a loop, at the\n"
    "                     file's rate (not with --fps); exit code 3 when it cannot be read\n"
    "  --skip-every N     never send frame numbers that are multiples of N\n"
    "  --garbage-every N  send bytes that are no packet after every N-th frame\n"
    "  --silent-after N   send nothing after frame N, keeping the connection open\n"
    "  --close-after N    close the connection after frame N\n"
    "  --seconds N        stop after N seconds (default: run until killed)\n";

struct ParsedCommandLine {
  SyntheticStreamOptions server;
  int seconds = 0;
  const char* file = nullptr;
  bool fpsGiven = false;
};

constexpr int kBadOption = 2;
constexpr int kUnreadableFile = 3;

enum class ParseOutcome { Run, Help, Bad };

// Reads the number after an option; false when it is missing, not a number or out of range.
bool ReadNumber(int argc, char** argv, int* index, long low, long high, int* value) {
  if (*index + 1 >= argc) return false;
  const char* text = argv[++*index];
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

ParseOutcome ParseCommandLine(int argc, char** argv, ParsedCommandLine* parsed) {
  SyntheticStreamOptions& server = parsed->server;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (std::strcmp(option, "--help") == 0) return ParseOutcome::Help;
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
    } else if (std::strcmp(option, "--skip-every") == 0) {
      ok = ReadNumber(argc, argv, &i, 2, 1000000, &server.skipEvery);
    } else if (std::strcmp(option, "--garbage-every") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &server.garbageEvery);
    } else if (std::strcmp(option, "--silent-after") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &server.silentAfter);
    } else if (std::strcmp(option, "--close-after") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &server.closeAfter);
    } else if (std::strcmp(option, "--seconds") == 0) {
      ok = ReadNumber(argc, argv, &i, 1, 1000000, &parsed->seconds);
    }
    if (!ok) {
      std::fprintf(stderr, "telvoro-stream-server: bad option %s\n%s", option, kUsage);
      return ParseOutcome::Bad;
    }
  }
  if (parsed->file != nullptr && parsed->fpsGiven) {
    std::fprintf(stderr, "telvoro-stream-server: --file plays at the file's rate, not --fps\n");
    return ParseOutcome::Bad;
  }
  return ParseOutcome::Run;
}

// Reads the clip into the options; false after a line that says why it cannot be served.
bool LoadClip(const char* path, SyntheticStreamOptions* server) {
  auto clip = std::make_shared<AviClip>();
  std::string error;
  if (AviClip::Load(path, clip.get(), &error)) error = ClipServingProblem(*clip);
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
  std::snprintf(fps, sizeof fps, "%.3g", 1.0 * clip.RateNumerator() / clip.RateDenominator());
  return std::string(parsed.file) + " (" + std::to_string(clip.Frames().size()) + " frames at " +
         fps + " frames per second)";
}
}  // namespace

int main(int argc, char** argv) {
  ParsedCommandLine parsed;
  const ParseOutcome outcome = ParseCommandLine(argc, argv, &parsed);
  if (outcome == ParseOutcome::Help) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (outcome == ParseOutcome::Bad) return kBadOption;
  if (parsed.file != nullptr && !LoadClip(parsed.file, &parsed.server)) return kUnreadableFile;
  SyntheticStreamServer server(parsed.server);
  if (!server.Start()) {
    std::fprintf(stderr, "telvoro-stream-server: cannot listen on 127.0.0.1:%u\n",
                 static_cast<unsigned>(parsed.server.port));
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u, %d streams, %s\n", static_cast<unsigned>(server.Port()),
              parsed.server.streamCount, Describe(parsed).c_str());
  std::fflush(stdout);
  if (parsed.seconds == 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::this_thread::sleep_for(std::chrono::seconds(parsed.seconds));
  server.Stop();
  return 0;
}
