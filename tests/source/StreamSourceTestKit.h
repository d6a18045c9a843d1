#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/ComRef.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"
#include "tests/test_support/FakeInputPin.h"
#include "tests/test_support/ProcessThreads.h"
#include "tools/stream_server/ServerScript.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

// What the source filter's tests share: the records and packets the test stream server sends,
// an owner that holds a StreamSourceFilter the way the library does, a fake downstream pin
// connected to one of its pins, and bounded waits. Used on the test's thread.

constexpr char kLoopback[] = "127.0.0.1";

// A video record of stream `number` whose format block is `formatBlock` (cbFormat follows it).
StreamRecord VideoRecord(int8_t number, std::vector<uint8_t> formatBlock);

// `length` bytes that depend on the frame number and on their position, so that payloads of
// different frames, or bytes moved within one, do not compare equal.
std::vector<uint8_t> FramePayload(int32_t frame, size_t length);

// The start reply listing `records`; then, after `pauseMs`, every packet in a send of its own,
// `gapMs` apart. The connection then stays open until the client closes it.
ServerScript StartScript(const std::vector<StreamRecord>& records,
                         const std::vector<std::vector<uint8_t>>& packets = {}, int pauseMs = 0,
                         int gapMs = 0);

// The eight-slot selection with `chosen` first and zeros after.
struct Selection {
  explicit Selection(std::initializer_list<int32_t> chosen);
  int32_t numbers[kMaxStreams] = {};
};

// Holds a StreamSourceFilter as the library does: the first reference is taken at creation and
// the filter is destroyed by an explicit delete, whatever its count then.
class OwnedFilter {
 public:
  explicit OwnedFilter(uint16_t port);
  ~OwnedFilter() { Destroy(); }
  OwnedFilter(const OwnedFilter&) = delete;
  OwnedFilter& operator=(const OwnedFilter&) = delete;

  StreamSourceFilter* operator->() const { return filter; }
  StreamSourceFilter* Get() const { return filter; }
  int32_t ErrorFlag() const { return errorFlag; }
  // Deletes the filter now; later calls do nothing.
  void Destroy();

 private:
  int32_t errorFlag = -1;
  StreamSourceFilter* filter;
};

// A test stream server that offers `records` and answers the start request with `start`, and
// a filter started on it with every record's stream chosen, in record order. The server is
// declared first, so the filter goes before it.
class StartedSource {
 public:
  StartedSource(const std::vector<StreamRecord>& records, ServerScript start);

  StreamSourceFilter* Filter() const { return owned->Get(); }
  StreamOutputPin* Pin(int32_t index) const { return owned->Get()->SelectedPin(index); }
  int32_t StartResult() const { return startResult; }
  void DestroyFilter() { owned->Destroy(); }
  void StopServer() { server.reset(); }
  TestStreamServer& Server() { return *server; }

 private:
  std::unique_ptr<TestStreamServer> server;
  std::unique_ptr<OwnedFilter> owned;
  int32_t startResult = -1;
};

// A fake downstream pin connected to `pin`. Going away, it stops the filter the way the
// library's stop does (stop flags first, so that no worker still waits in its ring, then the
// filter's Stop), then drops the connection on both sides, so that neither keeps a reference
// on the other.
class Downstream {
 public:
  Downstream(StreamSourceFilter* filter, StreamOutputPin* pin);
  ~Downstream() { Release(); }
  Downstream(const Downstream&) = delete;
  Downstream& operator=(const Downstream&) = delete;

  HRESULT ConnectResult() const { return connected; }
  FakeInputPin* operator->() const { return fake.Get(); }
  // Stops the filter and disconnects now; later calls do nothing. What the fake recorded stays
  // readable.
  void Release();
  // Drops the fake's side only, for a test that destroys the filter while it is active: the
  // pin keeps its reference on the fake, which then simply outlives the test.
  void Abandon();

 private:
  StreamSourceFilter* const filter;
  StreamOutputPin* const pin;
  ComRef<FakeInputPin> fake;
  HRESULT connected = E_FAIL;
  bool released = false;
};

// Polls every millisecond until `done` holds; false when `timeoutMs` passed first.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);
