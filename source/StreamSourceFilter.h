#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/UniqueHandle.h"
#include "base/UserModeLock.h"
#include "framework/PublishedObject.h"
#include "framework/SourceFilterBase.h"
#include "net/PacketReceiver.h"
#include "net/StreamProtocol.h"
#include "net/TcpSocket.h"
#include "source/StreamComeback.h"

class StreamOutputPin;

// "Telvoro Source": the library's push source filter and the holder of everything it knows
// about the stream server. Constructing it asks the server which streams it offers;
// StartStreams runs the start exchange, makes one "video" pin per chosen stream and starts the
// receive thread; StopStreams ends the flow of packets; the destructor waits for the receive
// thread and for every pin's buffer loop, then deletes the pins. The host's thread calls the
// constructor, StartStreams, StopStreams and the destructor (StopStreams also the control thread,
// once the host's window is gone, never beside the host's own); the graph's threads call its COM
// interfaces; the receive thread reads the routes and writes the pins' rings.
//
// Two locks: the state lock (SourceFilterBase's, shared with the pins) and replyLock, which
// guards startReply. replyLock is taken first: AdoptOfferedType holds it while the pin it sets
// takes the state lock. Nothing takes replyLock while it holds the state lock.
//
// Its data is live: a paused filter has nothing to cue, and a stream that sends nothing must not
// hold up the others. So GetState answers VFW_S_CANT_CUE while paused, and IAMFilterMiscFlags
// reports the filter as a source; the graph manager then runs the graph without waiting for
// every renderer to have a first sample.
class StreamSourceFilter : public Publishing<SourceFilterBase, IAMFilterMiscFlags> {
 public:
  static const CLSID kClassId;  // {FD501041-8EBE-11CE-8183-00AA00577DA1}

  // Runs the query exchange; *errorFlag is 0 when the server's list was read, 1 otherwise.
  // The object exists either way.
  StreamSourceFilter(const char* serverAddress, int32_t serverPort, int32_t* errorFlag);
  // Does what StopStreams does (in case the host did not), waits for the receive thread, then
  // for each pin's buffer loop, and deletes the pins. No thread of the filter outlives it.
  ~StreamSourceFilter() override;

  // The start exchange, the pins and the receive thread: 0, or -1. Only the first call talks
  // to the server; a later one returns -1.
  int32_t StartStreams(const int32_t selection[kMaxStreams], int32_t count);
  // Raises every pin's stop flag, then shuts the packet connection down, which wakes the receive
  // thread; the socket itself is closed by the destructor once that thread has ended. Returns 0.
  int32_t StopStreams();

  // How long the packet connection may bring no byte before it counts as lost; at least 1 ms.
  // The host's thread sets it before StartStreams; every later start exchange uses it too.
  void SetSilenceLimit(int32_t milliseconds) { silenceLimitMs = milliseconds; }
  int32_t SilenceLimit() const { return silenceLimitMs; }

  // Coming back after the connection ended, without building anything again. The caller (the
  // playback's reconnect thread) runs the query and the start exchange with ServerAddress,
  // ServerPort and the selection again, then hands the new connection to ResumeOn. Neither
  // runs at the same time as StartStreams, StopStreams or the destructor.
  const char* ServerAddress() const { return serverAddress; }
  int32_t ServerPort() const { return serverPort; }
  const int32_t* Selection() const { return selection; }
  int32_t SelectionCount() const { return selectionCount; }
  // What a reply (the query or the start reply) says of each pin's stream, in pin order.
  void CompareOffer(const uint8_t* reply, int32_t length,
                    StreamComeback comeback[kMaxStreams]) const;
  // Plays on from `socket`, the connection of a start exchange that gave `reply`: ends the old
  // receive thread, drops what the rings hold of the old connection, and starts a receive thread
  // on the new one that feeds the pins whose stream is still offered; a pin whose stream came
  // back with another type is held (it drops its packets) until its chain is built again, one
  // back with the type it plays is no longer held, and a gone stream's pin gets no packets. Tells
  // each pin's comeback. -1, with `socket` closed, when the streams were never started or are
  // stopping; -1 too when no receive thread could be started.
  int32_t ResumeOn(TcpSocket socket, std::unique_ptr<StartReply> reply,
                   StreamComeback comeback[kMaxStreams]);
  // The pin at `index` takes the media type the last start reply gives its stream, for a chain
  // built anew; only while the pin is not connected. False when the reply does not offer the
  // stream (any more) or the type cannot be copied. Any thread but the receive thread; a
  // ResumeOn may run meanwhile.
  bool AdoptOfferedType(int32_t index);

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;
  // IMediaFilter: the state, with VFW_S_CANT_CUE while paused.
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  // IAMFilterMiscFlags: AM_FILTER_MISC_FLAGS_IS_SOURCE.
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;

  // Why the query exchange failed (None when it did not), and why the last StartStreams failed.
  FailureReason QueryFailure() const { return queryFailure; }
  FailureReason StartFailure() const { return startFailure; }

  int32_t OfferedCount() const { return offeredCount; }
  const int32_t* OfferedStreams() const { return offeredStreams; }
  // The major type and subtype of an offered stream, by its place in the server's list.
  void OfferedKind(int32_t index, GUID* major, GUID* subtype) const;
  int32_t SelectedCount() const { return selectedCount; }
  // The pin of a chosen stream, or null.
  StreamOutputPin* PinForStream(int32_t streamNumber) const;
  // The chosen streams the start reply left out, which have no pin: each number once, however
  // often chosen, into `numbers`; returns their count.
  int32_t LeftOutStreams(int32_t numbers[kMaxStreams]) const;
  // True from the start of the receive thread until its connection ends, however it ends.
  bool ConnectionOpen() const { return connectionOpen.load(std::memory_order_acquire); }
  // When the last connection ended (steady clock, as StreamStatistics::NowMs), 0 before an end;
  // read once ConnectionOpen is false.
  int64_t ConnectionEndedMs() const { return connectionEndedMs.load(std::memory_order_relaxed); }
  // An auto-reset event the receive thread sets as its connection ends, so that whoever acts on
  // a loss can wait for it rather than look now and then; null when it could not be made. Lives
  // as long as the filter: a waiter that may outlive it waits on a duplicate.
  HANDLE ConnectionEndedEvent() const { return connectionEnded.Get(); }
  StreamOutputPin* SelectedPin(int32_t index) const { return selectedPins[index]; }
  // The receive thread's Windows id, 0 before StartStreams; for tools that attribute a trace
  // to threads.
  DWORD ReceiveThreadId() const { return receiveThread ? GetThreadId(receiveThread.Get()) : 0; }
  // The graph's start time, as the last Run gave it; host's thread, while the graph runs.
  REFERENCE_TIME RunStartTime() const { return startTime; }

 private:
  // Records why StartStreams fails and returns its -1.
  int32_t FailStart(FailureReason reason);
  // Walks the start reply, makes the pins and finds replyEnd; None, or MalformedReply or
  // OutOfMemory.
  FailureReason CreatePins(const StartReply& reply, const int32_t selection[kMaxStreams],
                           int32_t count);
  bool HasPinFor(int32_t streamNumber) const;
  // Routes the pins whose stream is still offered (every pin when null) and starts the receive
  // thread on streamSocket with the bytes of startReply from replyEnd on.
  bool StartReceiver(const StreamComeback* comeback);
  // Ends the receive thread and closes its connection; the rings keep what they hold.
  void EndReceiver();
  static DWORD WINAPI ReceiveThreadEntry(void* filter);

  char serverAddress[kMaxAddressLength + 1] = {};  // kept once the query connection was made
  int32_t serverPort = 0;
  int32_t offeredCount = 0;
  int32_t offeredStreams[kMaxStreams] = {};
  MediaTypeImage offeredTypes[kMaxStreams] = {};
  bool started = false;  // StartStreams has run; host's thread only
  // The chosen streams as StartStreams was given them, for the start exchange of a comeback.
  int32_t selection[kMaxStreams] = {};
  int32_t selectionCount = 0;
  int32_t silenceLimitMs = kSocketTimeoutMs;  // written before StartStreams only
  // Raised by StopStreams; a ResumeOn after it refuses. Both run on the thread that drives the
  // playback, one after the other, so relaxed is enough.
  std::atomic<bool> stopping{false};
  FailureReason queryFailure = FailureReason::BadArgument;  // host's thread only
  FailureReason startFailure = FailureReason::None;         // host's thread only
  // The start connection, then the packet stream. Read by the receive thread; closed only after
  // that thread has been joined, so its handle value cannot be reused while it still reads.
  TcpSocket streamSocket;
  StreamOutputPin** selectedPins = nullptr;  // written only by StartStreams, before the receiver
  int32_t selectedCount = 0;
  // What the receive thread reads besides the socket: written before it starts, never changed
  // while it runs. The start reply's bytes from replyEnd on came with it and begin the packets.
  StreamRoute routes[kMaxStreams] = {};
  int32_t routeCount = 0;
  std::unique_ptr<StartReply> startReply;
  int32_t replyEnd = 0;
  // Held by ResumeOn while it replaces startReply and by AdoptOfferedType while it reads it.
  UserModeLock replyLock;
  // Started by StartStreams, ended by StopStreams (or by the connection's end), joined by the
  // destructor.
  UniqueHandle receiveThread;
  // Raised by StartStreams before the receive thread starts, lowered by that thread as it ends;
  // the host's and the control thread read it. Lowered with release after connectionEndedMs is
  // written, read with acquire, so a reader that sees the end sees its time.
  std::atomic<bool> connectionOpen{false};
  std::atomic<int64_t> connectionEndedMs{0};  // receive thread, as it ends
  UniqueHandle connectionEnded;               // made by the constructor, set by the receive thread
};
