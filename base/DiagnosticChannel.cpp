/*
 * Sends a line, depending on the mode, straight to standard output, into the queue, or nowhere.
 * Configure and UseSink pick the sink, StartWriter then runs a thread that moves batches from the
 * queue to it, and StopWriter or EndWriter ends that thread. Attachment in the queue is what tells
 * whether a writer exists, so the sink is replaced only after the writer has detached.
 */
#include "base/DiagnosticChannel.h"

#include <cstdio>
#include <cstring>

#include "base/LineFormat.h"

#ifdef _WIN32
#include "base/DebuggerSink.h"
#endif

namespace {

constexpr char kFilePrefix[] = "file:";
constexpr size_t kFilePrefixLength = sizeof kFilePrefix - 1;

bool Is(const char* setting, const char* value) { return std::strcmp(setting, value) == 0; }

}  // namespace

DiagnosticChannel::DiagnosticChannel(size_t capacity)
    : queue(capacity), batch(new char[capacity]) {}

// A writer that was let go still holds its module reference, so in the library this runs only
// once none is left, or at process exit after every thread has been ended.
DiagnosticChannel::~DiagnosticChannel() = default;

void DiagnosticChannel::Emit(LineKind kind, const char* format, va_list arguments) {
  const Mode current = mode.load(std::memory_order_relaxed);
  if (current == Mode::Off) return;
  char line[DiagnosticQueue::kMaxLine];
  const int formatted = FormatLine(line, sizeof line, format, arguments);
  if (formatted < 0) return;
  const size_t length = static_cast<size_t>(formatted);
  if (current == Mode::Direct) {
    // The length includes the NUL, which a sink expects at the end of each line.
    directSink.Write(line, length + 1);
    return;
  }
  queue.Push(line, length, kind);
}

bool DiagnosticChannel::WriterRunning() {
  // A zero timeout makes this a check without waiting.
  return !queue.WaitUntilDetached(std::chrono::milliseconds(0));
}

void DiagnosticChannel::QueueTo(std::unique_ptr<DiagnosticSink> next, const std::string& file) {
  sink = std::move(next);
  sinkFile = file;
  mode.store(Mode::Queued, std::memory_order_relaxed);
}

// One line of the channel's own, queued before anything else of the new output.
void DiagnosticChannel::Note(const char* format, const char* value) {
  char line[DiagnosticQueue::kMaxLine];
  const int length = std::snprintf(line, sizeof line, format, value);
  if (length < 0) return;
  // snprintf returns the full length even when it cuts the text: 1500 becomes 1023, which is what
  // line really holds.
  const size_t kept = static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1;
  queue.Push(line, kept, LineKind::Event);
}

void DiagnosticChannel::Configure(const char* setting) {
  if (WriterRunning()) return;
  if (setting == nullptr || setting[0] == '\0' || Is(setting, "stdout")) {
    QueueTo(std::make_unique<DescriptorSink>(DescriptorSink::kStandardOutput), "");
    return;
  }
  if (Is(setting, "stderr")) {
    QueueTo(std::make_unique<DescriptorSink>(DescriptorSink::kStandardError), "");
    return;
  }
  if (Is(setting, "off")) {
    mode.store(Mode::Off, std::memory_order_relaxed);
    return;
  }
#ifdef _WIN32
  if (Is(setting, "debug")) {
    QueueTo(std::make_unique<DebuggerSink>(), "");
    return;
  }
#endif
  if (std::strncmp(setting, kFilePrefix, kFilePrefixLength) == 0) {
    // This can still hold after "off", which leaves the sink in place, so the same file is not
    // reopened.
    if (sinkFile == setting && sink) {
      mode.store(Mode::Queued, std::memory_order_relaxed);
      return;
    }
    sink.reset();
    auto file = std::make_unique<DescriptorSink>(setting + kFilePrefixLength);
    if (file->IsOpen()) {
      QueueTo(std::move(file), setting);
      return;
    }
    QueueTo(std::make_unique<DescriptorSink>(DescriptorSink::kStandardOutput), "");
    Note("diagnostics: cannot open %s, writing to standard output\n", setting + kFilePrefixLength);
    return;
  }
  QueueTo(std::make_unique<DescriptorSink>(DescriptorSink::kStandardOutput), "");
  Note("diagnostics: unknown TELVORO_LOG value %s, writing to standard output\n", setting);
}

void DiagnosticChannel::UseSink(std::unique_ptr<DiagnosticSink> next) {
  if (WriterRunning()) return;
  QueueTo(std::move(next), "");
}

void DiagnosticChannel::WriterBody(void* self) {
  static_cast<DiagnosticChannel*>(self)->WriteUntilEnded();
}

void DiagnosticChannel::WriteUntilEnded() {
  size_t bytes = 0;
  while (const size_t lines = queue.Take(batch.get(), &bytes)) {
    // A failed write counts the whole batch as dropped, even lines that got out before the
    // failure.
    queue.Written(sink->Write(batch.get(), bytes) ? 0 : lines);
  }
}

void DiagnosticChannel::StartWriter() {
  if (mode.load(std::memory_order_relaxed) != Mode::Queued) return;
  // Attach also withdraws an earlier request to end, so a writer that outlasted StopWriter keeps
  // running.
  if (!queue.Attach()) return;  // the writer from before goes on
  thread.Join();                // one that left by itself since
  // Without Detach the queue would go on reporting a writer, and Configure would refuse every
  // change.
  if (!thread.Start(WriterBody, this)) queue.Detach();
}

bool DiagnosticChannel::StopWriter(std::chrono::milliseconds flush) {
  queue.AskToEnd();
  // On timeout the request to end stands and the thread stays unjoined.
  if (!queue.WaitUntilDetached(flush)) return false;
  thread.Join();
  return true;
}

void DiagnosticChannel::EndWriter(std::chrono::milliseconds flush,
                                  std::chrono::milliseconds cancelled) {
  if (StopWriter(flush)) return;
  thread.CancelBlockedWrite();
  // Joins only once detached; joining a writer that is still stuck would block the owner without
  // limit.
  if (queue.WaitUntilDetached(cancelled)) thread.Join();
}
