/*
 * Builds scripted server replies and frame bytes, and runs a source filter against them.
 * StartedSource loads both scripts into a server, aims an OwnedFilter at its port and starts the
 * stream of each record. Downstream then connects one pin to a fake input and takes that down at
 * most once.
 */
#include "tests/source/StreamSourceTestKit.h"

#include <utility>

StreamRecord VideoRecord(int8_t number, std::vector<uint8_t> formatBlock) {
  return StreamRecord{number, Rgb24VideoImage(32, 24), std::move(formatBlock)};
}

std::vector<uint8_t> FramePayload(int32_t frame, size_t length) {
  std::vector<uint8_t> payload(length);
  for (size_t i = 0; i < length; ++i) {
    // The i * 7 term repeats every 256 bytes, so i >> 8 shifts each block: in frame 1, byte 0 is
    // 31 and byte 256 is 32.
    payload[i] = static_cast<uint8_t>(static_cast<uint32_t>(frame) * 31u + i * 7 + (i >> 8));
  }
  return payload;
}

ServerScript StartScript(const std::vector<StreamRecord>& records,
                         const std::vector<std::vector<uint8_t>>& packets, int pauseMs, int gapMs) {
  ServerScript script;
  script.Send(BuildStreamReply(records));
  if (pauseMs > 0) script.Pause(pauseMs);
  for (const std::vector<uint8_t>& packet : packets) {
    script.Send(packet);
    if (gapMs > 0) script.Pause(gapMs);
  }
  return script;
}

Selection::Selection(std::initializer_list<int32_t> chosen) {
  int32_t i = 0;
  for (int32_t number : chosen) numbers[i++] = number;
}

OwnedFilter::OwnedFilter(uint16_t port)
    : filter(new StreamSourceFilter(kLoopback, port, &errorFlag)) {
  filter->BaseFilter()->AddRef();
}

// Clears the member before deleting, so a second call deletes null and does nothing.
void OwnedFilter::Destroy() { delete std::exchange(filter, nullptr); }

StartedSource::StartedSource(const std::vector<StreamRecord>& records, ServerScript start)
    : server(std::make_unique<TestStreamServer>()) {
  server->SetQueryScript(ServerScript().Send(BuildStreamReply(records)));
  server->SetStartScript(std::move(start));
  owned = std::make_unique<OwnedFilter>(server->Port());
  int32_t selection[kMaxStreams] = {};
  for (size_t i = 0; i < records.size(); ++i) selection[i] = records[i].streamNumber;
  startResult = owned->Get()->StartStreams(selection, static_cast<int32_t>(records.size()));
}

Downstream::Downstream(StreamSourceFilter* filter, StreamOutputPin* pin)
    : filter(filter), pin(pin), fake(new FakeInputPin()) {
  connected = pin->Connect(fake.Get(), nullptr);
}

void Downstream::Release() {
  if (std::exchange(released, true)) return;
  // Stop flags go first, so that no worker is still waiting when the filter stops.
  filter->StopStreams();
  filter->Stop();
  pin->Disconnect();
  fake->Disconnect();
}

// Shares the released flag with Release, so whichever runs first makes the other a no-op; filter
// and pin are not called here.
void Downstream::Abandon() {
  if (std::exchange(released, true)) return;
  fake->Disconnect();
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD begin = GetTickCount();
  while (!done()) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - begin > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}
