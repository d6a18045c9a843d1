#pragma once

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <string>

#include "base/DescriptorSink.h"
#include "base/DiagnosticQueue.h"
#include "base/DiagnosticSink.h"
#include "base/DiagnosticThread.h"

// The road of diagnostic lines from the threads that emit them to one output.
//
// Until it is configured the channel is direct: the emitting thread writes each line to
// standard output itself, as printf did; the library's parts used on their own (tests, tools)
// see their lines at once. Once configured it is queued: a line is formatted into the
// DiagnosticQueue, which never makes the emitting thread wait, and a writer thread of the
// channel writes the lines to the configured sink. Configured "off", nothing is formatted.
//
// Emit and Enabled: any thread. Configure, UseSink, StartWriter, StopWriter, EndWriter: one
// owner thread (in the library, the host's thread through the exports). The sink is replaced
// only while no writer runs; starting the writer publishes it to that thread.
//
// The writer thread: started by StartWriter, at most one at a time; it leaves once asked to
// end and everything queued is written (or at once when its write failed), and StopWriter or
// EndWriter, or the next StartWriter, joins it.
class DiagnosticChannel {
 public:
  explicit DiagnosticChannel(size_t capacity = DiagnosticQueue::kDefaultCapacity);
  ~DiagnosticChannel();
  DiagnosticChannel(const DiagnosticChannel&) = delete;
  DiagnosticChannel& operator=(const DiagnosticChannel&) = delete;

  // Any thread: false when lines are switched off, so the caller need not even format.
  bool Enabled() const { return mode.load(std::memory_order_relaxed) != Mode::Off; }
  // Any thread: formats one line and writes it (direct) or queues it (queued).
  void Emit(LineKind kind, const char* format, va_list arguments);

  // Owner: chooses the output from a setting (null or "stdout", "stderr", "off", "debug" on
  // Windows, "file:PATH"). A file that cannot be opened, or an unknown setting, leaves the lines
  // on standard output with one line saying so. Changes nothing while a writer from before is
  // still running (stuck in a write); a file already open for the same setting stays open.
  void Configure(const char* setting);
  // Owner: queued lines go to `sink` (used by tests); same condition as Configure.
  void UseSink(std::unique_ptr<DiagnosticSink> sink);

  // Owner: starts the writer when the channel is queued and none runs.
  void StartWriter();
  // Owner: lets the writer write what is queued and end, waiting at most `flush`. True when it
  // has ended (or there was none); otherwise it goes on and ends by itself once done.
  bool StopWriter(std::chrono::milliseconds flush);
  // Owner: StopWriter; when the writer is still stuck in a write after that, cancels the write
  // and waits at most `cancelled` more. A writer still stuck then is let go.
  void EndWriter(std::chrono::milliseconds flush, std::chrono::milliseconds cancelled);

 private:
  enum class Mode { Direct, Queued, Off };

  static void WriterBody(void* self);
  void WriteUntilEnded();
  bool WriterRunning();
  void QueueTo(std::unique_ptr<DiagnosticSink> sink, const std::string& file);
  void Note(const char* format, const char* value);

  // Written by the owner (relaxed), read by every emitting thread (relaxed): a line emitted
  // while the mode changes may take either road, and each road is safe on its own. The sink
  // a queued line reaches is published to the writer by the thread start, not by this flag.
  std::atomic<Mode> mode{Mode::Direct};
  DescriptorSink directSink{DescriptorSink::kStandardOutput};
  std::unique_ptr<DiagnosticSink> sink;  // owner writes, writer reads; see the class comment
  std::string sinkFile;                  // the "file:" setting the open sink came from, or empty
  DiagnosticQueue queue;
  std::unique_ptr<char[]> batch;  // the writer's own
  DiagnosticThread thread;
};
