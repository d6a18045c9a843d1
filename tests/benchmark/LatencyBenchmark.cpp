// Latency and throughput of whole playbacks under the Windows runtime: the paced stream server
// and the library in one process, N streams of RGB24 320x240 at F frames a second for S
// seconds. Each run plays the streams three ways: a bare loop of 64 KiB receives that only finds
// where each packet ends (the baseline), the library into Wine's null renderer, and the library
// into the renderers its own rendering of the pins picks, as a playback does (the GDI renderer in
// the benchmark's prefix). Every phase through the library builds, runs and takes down its graph
// with the playback's own graph and control thread, as the exports do.
// Latency runs from the moment a packet's last byte was handed to the server's socket to the
// moment the packet's frame arrived (baseline) or its sample was handed downstream ("framenum"
// line). It prints one table per stream count; it never judges the figures.
//
// telvoro-latency-benchmark [--streams 1,2,8] [--fps F] [--seconds S] [--sweep] [--record DIR]
//                           [--media h264] [--gdi] [--wineserver PID] [--trace-marks]
//                           [--playbacks N]
// With --media h264, each table has the RGB24 streams into the video renderer beside H.264
// 320x240 streams (an ffmpeg-made clip, in a loop) that the library renders through its own
// decoder filter; their latency runs to the decoder handing the picture downstream ("h264
// picture" line, the n-th picture taken for the n-th frame: the decoder keeps their order), and
// the last column is the decoder's delay in frames as the sending ended.
// With --gdi, a "gdi" phase plays into the GDI video renderer made by its class id, whichever
// renderer Render picks for the "renderer" phase.
// With --record, a "null+rec" phase plays into the null renderer while every stream records to
// an AVI file in DIR (removed afterwards), for the recorder's cost.
// With --wineserver, the CPU column "+srv" adds the CPU time that Wine's server process spent
// during the phase (the price of the requests the phase made to it). With --trace-marks, each
// phase leaves marks in a +server trace that tell its threads' roles and its measured part
// (tests/benchmark/ServerTrace.h; scripts/run-benchmark.sh --server-requests reads them).
// With --playbacks N, the tables are of one playback of one stream and of N at once, each with
// its own server, graph and source filter in this process, as a host with N views plays them;
// the stream count then plays no part.

#include <windows.h>

#include <dshow.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/AnsiPath.h"
#include "api/ControlThread.h"
#include "api/HostNotifier.h"
#include "api/PlaybackGraph.h"
#include "api/PlaybackMonitor.h"
#include "api/Telvoro.h"
#include "framework/ComRef.h"
#include "graph/StreamLookups.h"
#include "net/StreamProtocol.h"
#include "net/TcpSocket.h"
#include "net/WireFormat.h"
#include "record/StreamRecorder.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"
#include "tests/benchmark/BenchmarkGraph.h"
#include "tests/benchmark/FrameLineTap.h"
#include "tests/benchmark/PacedStreamServer.h"
#include "tests/benchmark/ServerTrace.h"
#include "tests/decoder/H264Clip.h"

namespace {

using Clock = std::chrono::steady_clock;
using Stamps = std::vector<std::vector<Clock::time_point>>;

constexpr char kLoopback[] = "127.0.0.1";
constexpr int kBareReceiveSize = 64 * 1024;
constexpr int kPacketBytes = kPacketHeaderSize + PacedStreamServer::kPayloadLength;
// After the last send: time for the rings and the renderers to hand on what they still hold.
constexpr DWORD kTailMs = 1000;
// A generous bound on a phase's sending beyond its planned length; only against a hang.
constexpr auto kSendSlack = std::chrono::seconds(30);
const int kSweepRates[] = {5, 10, 15, 20, 25, 50, 75, 100, 150, 200, 300, 400, 600, 800};

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
const CLSID kNullRendererClassId = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

enum class Sink { Bare, Null, Renderer, Recorded, Decoded, Gdi };

// With --record: the folder the "null+rec" phase records every stream into (a Windows path).
std::string recordFolder;
// With --wineserver: the server process whose CPU time each phase counts too.
WineserverClock wineserver(0);
bool traceMarks = false;
// With --media h264: the access units the "h264 dec" phase's streams send.
PacedStreamServer::Clip h264Clip;
constexpr char kH264ClipName[] = "pattern";

const char* SinkName(Sink sink) {
  switch (sink) {
    case Sink::Bare:
      return "bare 64K";
    case Sink::Null:
      return "null";
    case Sink::Renderer:
      return "renderer";
    case Sink::Recorded:
      return "null+rec";
    case Sink::Decoded:
      return "h264 dec";
    case Sink::Gdi:
      return "gdi";
  }
  return "?";
}

struct Options {
  std::vector<int> streamCounts{1, 2, 8};
  int playbacks = 0;  // --playbacks: that many playbacks of one stream, against one
  int framesPerSecond = 25;
  int seconds = 20;
  bool sweep = false;
  bool h264 = false;
  bool gdi = false;
};

struct Phase {
  int streams = 0;
  int framesPerSecond = 0;
  int framesMeant = 0;
  bool ran = false;
  Stamps sentAt;
  Stamps arrivedAt;
  double cpuSeconds = 0;        // the whole process, from the first tick to the end of the tail
  double serverCpuSeconds = 0;  // Wine's server process over the same time
  Clock::duration maxLag{};
  double packetBytes = kPacketBytes;  // on average
  std::vector<int32_t> decoderDelay;  // per stream, of the "h264 dec" phase
};

Phase PlannedPhase(int streams, int framesPerSecond, int seconds) {
  Phase phase;
  phase.streams = streams;
  phase.framesPerSecond = framesPerSecond;
  phase.framesMeant = framesPerSecond * seconds;
  return phase;
}

double AverageClipPacketBytes() {
  double bytes = 0;
  for (const std::vector<uint8_t>& unit : h264Clip) bytes += kPacketHeaderSize + unit.size();
  return h264Clip.empty() ? 0 : bytes / static_cast<double>(h264Clip.size());
}

// Answers the thread's window messages (the renderers' windows belong to this thread) until
// `done` holds or `limitMs` has passed.
template <class Done>
void PumpMessagesUntil(Done done, DWORD limitMs) {
  const DWORD begin = GetTickCount();
  while (!done() && GetTickCount() - begin < limitMs) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  }
}

// Follows the packets in the received bytes and stamps each frame when its last byte is in.
class PacketEndTracker {
 public:
  explicit PacketEndTracker(Stamps* arrivedAt) : arrivedAt(arrivedAt) {}

  void Take(const uint8_t* bytes, int count, Clock::time_point now) {
    while (count > 0) {
      if (headerBytes < kPacketHeaderSize) {
        const int taken = std::min(count, kPacketHeaderSize - headerBytes);
        std::memcpy(header + headerBytes, bytes, taken);
        headerBytes += taken;
        bytes += taken;
        count -= taken;
        if (headerBytes < kPacketHeaderSize) return;
        payloadLeft = ReadPacketHeader(header).payloadLength;
      }
      const int taken = static_cast<int>(std::min<uint32_t>(payloadLeft, count));
      payloadLeft -= taken;
      bytes += taken;
      count -= taken;
      if (payloadLeft == 0) Complete(now);
    }
  }

 private:
  void Complete(Clock::time_point now) {
    const PacketHeader fields = ReadPacketHeader(header);
    headerBytes = 0;
    if (fields.streamNumber >= arrivedAt->size()) return;
    std::vector<Clock::time_point>& frames = (*arrivedAt)[fields.streamNumber];
    if (fields.frameNumber < 1 || fields.frameNumber > frames.size()) return;
    frames[fields.frameNumber - 1] = now;
  }

  Stamps* arrivedAt;
  uint8_t header[kPacketHeaderSize];
  int headerBytes = 0;
  uint32_t payloadLeft = 0;
};

// What a phase's CPU figures start from.
struct CpuMark {
  double process = ProcessCpuSeconds();
  double server = wineserver.CpuSeconds();
};

// The name of a phase in the trace's marks.
std::string PhaseKey(Sink sink, const Phase& phase) {
  std::string name = SinkName(sink);
  std::replace(name.begin(), name.end(), ' ', '-');
  return name + " " + std::to_string(phase.streams) + " " +
         std::to_string(phase.framesMeant / phase.framesPerSecond);
}

void MarkPhase(Sink sink, const Phase& phase, const char* what) {
  if (traceMarks) ServerTrace::Mark("phase " + PhaseKey(sink, phase) + " " + what);
}

void FinishPhase(PacedStreamServer& server, Phase* phase, const CpuMark& cpuBegin) {
  phase->cpuSeconds = ProcessCpuSeconds() - cpuBegin.process;
  phase->serverCpuSeconds = wineserver.CpuSeconds() - cpuBegin.server;
  phase->sentAt = server.SentAt();
  phase->maxLag = server.MaxLag();
}

// The threads a phase's paced server has started so far, and those that were there before.
struct ServerThreads {
  std::set<DWORD> before;
  std::set<DWORD> listener;
};

// Starts the server and tells which threads it started to listen.
bool StartServer(PacedStreamServer& server, ServerThreads* threads) {
  threads->before = ServerTrace::ProcessThreads();
  if (!server.Start()) return false;
  for (DWORD thread : ServerTrace::ProcessThreads()) {
    if (threads->before.count(thread) == 0) threads->listener.insert(thread);
  }
  return true;
}

// The sending thread names itself as it begins, just after the start reply: it is waited for.
void MarkServerRoles(const ServerThreads& threads, const PacedStreamServer& server) {
  for (DWORD thread : threads.listener) ServerTrace::MarkRole(thread, "benchmark-listener");
  for (int wait = 0; server.SenderThreadId() == 0 && wait < 1000; ++wait) Sleep(1);
  ServerTrace::MarkRole(server.SenderThreadId(), "benchmark-server");
}

// The baseline: the start exchange, then 64 KiB receives until the server closes.
Phase RunBareLoop(int streams, int framesPerSecond, int seconds) {
  Phase phase = PlannedPhase(streams, framesPerSecond, seconds);
  PacedStreamServer server(streams, framesPerSecond, seconds);
  ServerThreads threads;
  if (!StartServer(server, &threads)) return phase;
  int32_t selection[kMaxStreams] = {};
  for (int i = 0; i < streams; ++i) selection[i] = i;
  TcpSocket socket;
  auto reply = std::make_unique<StartReply>();
  if (StartExchange(kLoopback, server.Port(), selection, streams, &socket, reply.get()) != 0) {
    return phase;
  }
  phase.arrivedAt.assign(streams, std::vector<Clock::time_point>(phase.framesMeant));
  PacketEndTracker tracker(&phase.arrivedAt);
  std::vector<uint8_t> buffer(kBareReceiveSize);

  if (traceMarks) {
    ServerTrace::MarkRole(GetCurrentThreadId(), "receive");
    MarkServerRoles(threads, server);
  }
  MarkPhase(Sink::Bare, phase, "begin");
  const CpuMark cpuBegin;
  server.Go();
  for (;;) {
    const int received = socket.Receive(buffer.data(), kBareReceiveSize);
    if (received <= 0) break;
    tracker.Take(buffer.data(), received, Clock::now());
  }
  MarkPhase(Sink::Bare, phase, "end");
  if (!server.WaitUntilSent(std::chrono::seconds(seconds) + kSendSlack)) return phase;
  FinishPhase(server, &phase, cpuBegin);
  phase.ran = true;
  return phase;
}

HRESULT FirstPin(IBaseFilter* filter, ComRef<IPin>* pin) {
  ComRef<IEnumPins> pins;
  const HRESULT listed = filter->EnumPins(pins.Put());
  if (FAILED(listed)) return listed;
  return pins->Next(1, pin->Put(), nullptr) == S_OK ? S_OK : E_FAIL;
}

HRESULT ConnectRenderer(IGraphBuilder* graph, IPin* output, const CLSID& classId,
                        const WCHAR* name) {
  ComRef<IBaseFilter> renderer;
  HRESULT result =
      CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.PutVoid());
  if (FAILED(result)) return result;
  result = graph->AddFilter(renderer.Get(), name);
  if (FAILED(result)) return result;
  ComRef<IPin> input;
  result = FirstPin(renderer.Get(), &input);
  if (FAILED(result)) return result;
  return graph->ConnectDirect(output, input.Get(), nullptr);
}

std::string RecordingPath(int32_t stream) {
  return recordFolder + "\\benchmark-" + std::to_string(stream) + ".avi";
}

// Every stream records into the folder of --record, as Telvoro_StartRecording does.
bool StartRecordings(StreamSourceFilter* filter) {
  for (int32_t i = 0; i < filter->SelectedCount(); ++i) {
    StreamOutputPin* pin = filter->SelectedPin(i);
    AviStreamFormat format;
    if (!pin->RecordingFormat(&format)) return false;
    std::wstring path;
    if (!WidenAnsiPath(RecordingPath(i).c_str(), &path)) return false;
    auto recorder = StreamRecorder::Start(OpenRecordingFile(path.c_str()), format,
                                          pin->Recording().Counters(), nullptr);
    if (recorder == nullptr) return false;
    pin->Recording().Put(std::move(recorder));
  }
  return true;
}

// Closes the files, tells what each recorder wrote and dropped, and removes the files.
void FinishRecordings(StreamSourceFilter* filter) {
  for (int32_t i = 0; i < filter->SelectedCount(); ++i) {
    RecordingSlot& slot = filter->SelectedPin(i)->Recording();
    const bool complete = slot.Take();
    std::fprintf(stderr, "stream %d: %llu frames recorded, %llu dropped, file %s\n", i,
                 static_cast<unsigned long long>(slot.Counters()->framesRecorded.load()),
                 static_cast<unsigned long long>(slot.Counters()->framesDropped.load()),
                 complete ? "complete" : "ended early");
    DeleteFileA(RecordingPath(i).c_str());
  }
}

void ReadDecoderDelays(StreamSourceFilter* filter, Phase* phase) {
  for (int32_t i = 0; i < filter->SelectedCount(); ++i) {
    const DecoderReadout* decoder = FindStreamDecoder(filter->SelectedPin(i)->Pin());
    phase->decoderDelay.push_back(decoder != nullptr ? decoder->Read().decoderDelay : -1);
  }
}

// Every pin of `filter` to a renderer made by its class id.
bool ConnectEachPin(IGraphBuilder* graph, const StreamSourceFilter& filter, const CLSID& classId,
                    const WCHAR* name) {
  for (int32_t i = 0; i < filter.SelectedCount(); ++i) {
    if (FAILED(ConnectRenderer(graph, filter.SelectedPin(i)->Pin(), classId, name))) return false;
  }
  return true;
}

// Every pin rendered as a playback renders it; for "h264 dec", each through the library's
// decoder.
bool ConnectPins(BenchmarkGraph* run, Sink sink) {
  const StreamSourceFilter& filter = *run->graph.Source();
  if (sink == Sink::Gdi) {
    return ConnectEachPin(run->graph.Builder(), filter, CLSID_VideoRenderer, L"Video Renderer");
  }
  if (sink != Sink::Renderer && sink != Sink::Decoded) {
    return ConnectEachPin(run->graph.Builder(), filter, kNullRendererClassId, L"Null Renderer");
  }
  if (!run->graph.RenderPins()) return false;
  for (int32_t i = 0; sink == Sink::Decoded && i < filter.SelectedCount(); ++i) {
    if (FindStreamDecoder(filter.SelectedPin(i)->Pin()) == nullptr) return false;
  }
  return true;
}

// Prepares the graph on the server at `port`, starts every offered stream, connects the pins to
// `sink` and runs the graph on the control thread, answering this thread's window messages
// until it runs; false when any step fails (TakeDownGraph cleans up either way).
bool BuildGraph(uint16_t port, Sink sink, int streams, BenchmarkGraph* run) {
  if (run->graph.Prepare(kLoopback, port) != TELVORO_OK) return false;
  StreamSourceFilter* filter = run->graph.Source();
  bool played =
      run->graph.StartStreams(filter->OfferedStreams(), filter->OfferedCount()) == TELVORO_OK &&
      filter->SelectedCount() == streams && ConnectPins(run, sink);
  if (played && sink == Sink::Recorded) played = StartRecordings(filter);
  if (!played || !run->control.Start(run->graph.Graph())) return false;
  run->control.WaitUntilSettled();
  return run->control.Running();
}

// Tells the trace which thread plays which role in a phase through the graph. Threads that
// were there before the phase are the benchmark's host thread (this one, which pumps the
// renderers' windows) or other; of those that came with the phase, the playback's (control,
// receive, workers) and the benchmark's own are named, the rest are the graph's (the renderers').
void MarkGraphRoles(const ServerThreads& threads, const BenchmarkGraph& run,
                    const PacedStreamServer& server, DWORD tapThread) {
  const StreamSourceFilter* filter = run.graph.Source();
  std::map<DWORD, std::string> roles;
  roles[GetCurrentThreadId()] = "benchmark-host";
  roles[run.control.ThreadId()] = "control";
  roles[filter->ReceiveThreadId()] = "receive";
  for (int32_t i = 0; i < filter->SelectedCount(); ++i) {
    roles[filter->SelectedPin(i)->ThreadId()] = "worker-" + std::to_string(i);
  }
  roles[tapThread] = "benchmark-tap";
  for (DWORD thread : ServerTrace::ProcessThreads()) {
    if (roles.count(thread) != 0 || threads.listener.count(thread) != 0) continue;
    roles[thread] = threads.before.count(thread) != 0 ? "other" : "renderer-graph";
  }
  for (const auto& [thread, role] : roles) ServerTrace::MarkRole(thread, role);
  MarkServerRoles(threads, server);
}

// Builds the graph, runs it while the server sends, and takes it down in the library's order.
// `threads`: the server's and those before it; `tapThread`: the frame line tap's.
bool PlayThroughGraph(PacedStreamServer& server, Sink sink, int seconds, Phase* phase,
                      const ServerThreads& threads, DWORD tapThread) {
  BenchmarkGraph run;
  bool played = BuildGraph(server.Port(), sink, phase->streams, &run);
  StreamSourceFilter* filter = run.graph.Source();
  if (played) {
    if (traceMarks) MarkGraphRoles(threads, run, server, tapThread);
    MarkPhase(sink, *phase, "begin");
    const CpuMark cpuBegin;
    server.Go();
    const DWORD sendLimitMs =
        static_cast<DWORD>(seconds * 1000 + std::chrono::milliseconds(kSendSlack).count());
    PumpMessagesUntil([&] { return server.WaitUntilSent(std::chrono::milliseconds(0)); },
                      sendLimitMs);
    if (sink == Sink::Decoded) ReadDecoderDelays(filter, phase);
    PumpMessagesUntil([] { return false; }, kTailMs);
    MarkPhase(sink, *phase, "end");
    played = server.WaitUntilSent(std::chrono::milliseconds(0));
    if (played) FinishPhase(server, phase, cpuBegin);
  }

  if (sink == Sink::Recorded && filter != nullptr) FinishRecordings(filter);
  TakeDownGraph(&run);
  return played;
}

// `count` playbacks of one stream each, side by side in this process as a host plays them: each
// its own server, graph manager, source filter and sink; playback k's stream is number k, so
// that the frame lines tell them apart. Stream k of the phase is playback k's.
Phase RunPlaybacks(Sink sink, int count, int framesPerSecond, int seconds) {
  std::fprintf(stderr, "running: %s, %d playbacks x 1 stream x %d fps, %d s\n", SinkName(sink),
               count, framesPerSecond, seconds);
  Phase phase = PlannedPhase(count, framesPerSecond, seconds);
  std::vector<std::unique_ptr<PacedStreamServer>> servers;
  std::vector<BenchmarkGraph> runs(count);
  FrameLineTap tap(count, phase.framesMeant);
  bool played = tap.Start();
  for (int k = 0; k < count && played; ++k) {
    servers.push_back(std::make_unique<PacedStreamServer>(1, framesPerSecond, seconds,
                                                          PacedStreamServer::Clip(), k));
    played = servers.back()->Start() && BuildGraph(servers.back()->Port(), sink, 1, &runs[k]);
  }
  const auto allSent = [&] {
    for (const auto& server : servers) {
      if (!server->WaitUntilSent(std::chrono::milliseconds(0))) return false;
    }
    return true;
  };
  if (played) {
    const CpuMark cpuBegin;
    for (const auto& server : servers) server->Go();
    const DWORD sendLimitMs =
        static_cast<DWORD>(seconds * 1000 + std::chrono::milliseconds(kSendSlack).count());
    PumpMessagesUntil(allSent, sendLimitMs);
    PumpMessagesUntil([] { return false; }, kTailMs);
    played = allSent();
    if (played) {
      phase.cpuSeconds = ProcessCpuSeconds() - cpuBegin.process;
      phase.serverCpuSeconds = wineserver.CpuSeconds() - cpuBegin.server;
      for (const auto& server : servers) {
        phase.sentAt.push_back(server->SentAt()[0]);
        phase.maxLag = std::max(phase.maxLag, server->MaxLag());
      }
    }
  }
  for (BenchmarkGraph& run : runs) TakeDownGraph(&run);
  tap.Stop();
  phase.arrivedAt = tap.DeliveredAt();
  phase.ran = played;
  return phase;
}

Phase RunLibrary(Sink sink, int streams, int framesPerSecond, int seconds) {
  Phase phase = PlannedPhase(streams, framesPerSecond, seconds);
  const bool decoded = sink == Sink::Decoded;
  if (decoded) phase.packetBytes = AverageClipPacketBytes();
  PacedStreamServer server(streams, framesPerSecond, seconds,
                           decoded ? h264Clip : PacedStreamServer::Clip());
  ServerThreads threads;
  if (!StartServer(server, &threads)) return phase;
  FrameLineTap tap(streams, phase.framesMeant);
  if (!tap.Start()) return phase;
  const bool played =
      PlayThroughGraph(server, sink, seconds, &phase, threads, tap.ReaderThreadId());
  tap.Stop();
  phase.arrivedAt = decoded ? tap.PicturesAt() : tap.DeliveredAt();
  phase.ran = played;
  return phase;
}

Phase RunPhase(Sink sink, int streams, int framesPerSecond, int seconds) {
  std::fprintf(stderr, "running: %s, %d streams x %d fps, %d s\n", SinkName(sink), streams,
               framesPerSecond, seconds);
  if (sink == Sink::Bare) return RunBareLoop(streams, framesPerSecond, seconds);
  return RunLibrary(sink, streams, framesPerSecond, seconds);
}

struct Figures {
  int sent = 0;
  int delivered = 0;
  std::vector<double> latencyMs;  // sorted
};

// Frames that were never sent are not counted as delivered, whatever arrived.
Figures Measure(const Phase& phase, int firstStream, int endStream) {
  Figures figures;
  for (int stream = firstStream; stream < endStream; ++stream) {
    for (int frame = 0; frame < phase.framesMeant; ++frame) {
      const Clock::time_point sent = phase.sentAt[stream][frame];
      if (sent == Clock::time_point()) continue;
      ++figures.sent;
      const Clock::time_point arrived = phase.arrivedAt[stream][frame];
      if (arrived == Clock::time_point()) continue;
      ++figures.delivered;
      figures.latencyMs.push_back(
          std::chrono::duration<double, std::milli>(arrived - sent).count());
    }
  }
  std::sort(figures.latencyMs.begin(), figures.latencyMs.end());
  return figures;
}

double Percentile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0;
  const size_t rank = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[rank];
}

bool Fits(const Phase& phase) {
  if (!phase.ran) return false;
  const Figures all = Measure(phase, 0, phase.streams);
  return all.sent == phase.framesMeant * phase.streams && all.delivered == all.sent;
}

// Over the planned sending time, so that a rate that fits shows as the rate asked for.
double MegabytesPerSecond(const Phase& phase, int frames) {
  const double seconds = double(phase.framesMeant) / phase.framesPerSecond;
  return frames * phase.packetBytes / 1e6 / seconds;
}

void PrintRow(const char* sink, const std::string& stream, const Phase& phase,
              const Figures& figures, const std::string& tail) {
  const std::vector<double>& l = figures.latencyMs;
  std::printf("%-9s %-6s %6d %6d %6d %6d %7.1f %7.1f %7.1f %7.1f%s\n", sink, stream.c_str(),
              phase.framesMeant * (stream == "all" ? phase.streams : 1), figures.sent,
              figures.delivered, figures.sent - figures.delivered, Percentile(l, 0.5),
              Percentile(l, 0.9), Percentile(l, 0.99), l.empty() ? 0.0 : l.back(), tail.c_str());
}

// The decoder's delay column: that of one stream, or the largest of all (-1 for all).
std::string DelayColumn(const Phase& phase, int stream, bool blanks) {
  if (phase.decoderDelay.empty()) return "";
  const int32_t delay =
      stream >= 0 ? phase.decoderDelay[stream]
                  : *std::max_element(phase.decoderDelay.begin(), phase.decoderDelay.end());
  char column[64];
  std::snprintf(column, sizeof(column), "%*s %9d", blanks ? 25 : 0, "", static_cast<int>(delay));
  return column;
}

void PrintPhase(Sink sink, const Phase& phase) {
  if (!phase.ran) {
    std::printf("%-9s did not run\n", SinkName(sink));
    return;
  }
  if (phase.streams > 1) {
    for (int stream = 0; stream < phase.streams; ++stream) {
      PrintRow(SinkName(sink), std::to_string(stream), phase, Measure(phase, stream, stream + 1),
               DelayColumn(phase, stream, true));
    }
  }
  const Figures all = Measure(phase, 0, phase.streams);
  if (traceMarks)
    ServerTrace::Mark("frames " + PhaseKey(sink, phase) + " " + std::to_string(all.delivered));
  const auto perFrame = [&](double seconds) {
    return all.delivered > 0 ? seconds * 1000 / all.delivered : 0.0;
  };
  char tail[128];
  std::snprintf(tail, sizeof(tail), " %9.2f %9.2f %6.1f %7.1f", perFrame(phase.cpuSeconds),
                perFrame(phase.cpuSeconds + phase.serverCpuSeconds),
                MegabytesPerSecond(phase, all.delivered),
                std::chrono::duration<double, std::milli>(phase.maxLag).count());
  PrintRow(SinkName(sink), "all", phase, all, tail + DelayColumn(phase, -1, false));
}

void PrintTableHead(int streams, int framesPerSecond, int seconds, bool h264) {
  std::printf("\n%d stream%s x %d fps x %d B, %d s\n", streams, streams == 1 ? "" : "s",
              framesPerSecond, PacedStreamServer::kPayloadLength, seconds);
  if (h264) {
    std::printf("h264 dec: %s clip, %zu frames in a loop, %.0f B a packet on average\n",
                kH264ClipName, h264Clip.size(), AverageClipPacketBytes());
  }
  std::printf("%-9s %-6s %6s %6s %6s %6s %7s %7s %7s %7s %9s %9s %6s %7s%s\n", "sink", "stream",
              "meant", "sent", "deliv", "drops", "p50 ms", "p90 ms", "p99 ms", "max ms",
              "cpu ms/fr", "+srv ms/fr", "MB/s", "lag ms", h264 ? " dec delay" : "");
}

// False when a phase could not run at all (no figures are missing for a timing reason).
bool RunTables(const Options& options) {
  bool allRan = true;
  for (int streams : options.streamCounts) {
    std::vector<std::pair<Sink, Phase>> phases;
    std::vector<Sink> sinks = {Sink::Bare, Sink::Null, Sink::Renderer};
    if (!recordFolder.empty()) sinks.insert(sinks.begin() + 2, Sink::Recorded);
    if (options.gdi) sinks.push_back(Sink::Gdi);
    if (options.h264) sinks = {Sink::Renderer, Sink::Decoded};
    for (Sink sink : sinks) {
      phases.emplace_back(sink, RunPhase(sink, streams, options.framesPerSecond, options.seconds));
    }
    PrintTableHead(streams, options.framesPerSecond, options.seconds, options.h264);
    for (const auto& [sink, phase] : phases) {
      PrintPhase(sink, phase);
      allRan = allRan && phase.ran;
    }
    std::fflush(stdout);
  }
  return allRan;
}

// One playback of one stream, then `count` at once, each into the null renderer and into the
// video renderer.
bool RunPlaybackTables(const Options& options) {
  bool allRan = true;
  for (int count : {1, options.playbacks}) {
    std::vector<std::pair<Sink, Phase>> phases;
    for (Sink sink : {Sink::Null, Sink::Renderer}) {
      phases.emplace_back(sink,
                          RunPlaybacks(sink, count, options.framesPerSecond, options.seconds));
    }
    std::printf("\n%d playback%s of 1 stream each", count, count == 1 ? "" : "s");
    PrintTableHead(count, options.framesPerSecond, options.seconds, false);
    for (const auto& [sink, phase] : phases) {
      PrintPhase(sink, phase);
      allRan = allRan && phase.ran;
    }
    std::fflush(stdout);
  }
  return allRan;
}

// The highest rate of the list at which every frame was sent on schedule and delivered.
void RunSweep(const Options& options) {
  std::printf("\nhighest rate with 0 drops (%d s per rate)\n", options.seconds);
  std::printf("%-9s %7s %9s %9s %7s\n", "sink", "streams", "fps each", "fps all", "MB/s");
  for (int streams : options.streamCounts) {
    for (Sink sink : {Sink::Null, Sink::Renderer}) {
      int best = 0;
      for (int rate : kSweepRates) {
        if (!Fits(RunPhase(sink, streams, rate, options.seconds))) break;
        best = rate;
      }
      std::printf("%-9s %7d %9d %9d %7.1f\n", SinkName(sink), streams, best, best * streams,
                  best * streams * double(kPacketBytes) / 1e6);
      std::fflush(stdout);
    }
  }
}

std::vector<int> ParseCounts(const char* text) {
  std::vector<int> counts;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long count = std::strtol(at, &end, 10);
    if (end == at || count < 1 || count > kMaxStreams) return {};
    counts.push_back(static_cast<int>(count));
    at = *end == ',' ? end + 1 : end;
  }
  return counts;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--sweep") {
      options->sweep = true;
      continue;
    }
    if (option == "--gdi") {
      options->gdi = true;
      continue;
    }
    if (option == "--trace-marks") {
      traceMarks = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--streams") {
      options->streamCounts = ParseCounts(value);
      if (options->streamCounts.empty()) return false;
    } else if (option == "--fps") {
      options->framesPerSecond = std::atoi(value);
      if (options->framesPerSecond < 1 || options->framesPerSecond > 1000) return false;
    } else if (option == "--seconds") {
      options->seconds = std::atoi(value);
      if (options->seconds < 1) return false;
    } else if (option == "--wineserver") {
      wineserver = WineserverClock(std::atoi(value));
    } else if (option == "--playbacks") {
      options->playbacks = std::atoi(value);
      if (options->playbacks < 1 || options->playbacks > 32) return false;
    } else if (option == "--record") {
      recordFolder = value;
    } else if (option == "--media") {
      options->h264 = std::strcmp(value, "h264") == 0;
      if (!options->h264 && std::strcmp(value, "rgb24") != 0) return false;
    } else {
      return false;
    }
  }
  // The sweep and the recording phase are of RGB24 streams only, as are the playbacks.
  if (options->playbacks > 0 && (options->sweep || options->h264)) return false;
  return !options->h264 || (!options->sweep && recordFolder.empty());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: telvoro-latency-benchmark [--streams 1,2,8] [--fps F] [--seconds S] "
                 "[--sweep] [--record FOLDER] [--media rgb24|h264] [--gdi] [--wineserver PID] "
                 "[--trace-marks] [--playbacks N]\n");
    return 2;
  }
  if (options.h264) {
    h264Clip = H264Clip::Load(kH264ClipName);
    if (h264Clip.empty()) {
      std::fprintf(stderr, "no clip %s in %s\n", kH264ClipName, TELVORO_CLIP_DIR);
      return 1;
    }
  }
  if (!TcpSocket::StartSockets() || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return 1;
  }
  bool ran = true;
  if (options.sweep) {
    RunSweep(options);
  } else if (options.playbacks > 0) {
    ran = RunPlaybackTables(options);
  } else {
    ran = RunTables(options);
  }
  CoUninitialize();
  return ran ? 0 : 1;
}
