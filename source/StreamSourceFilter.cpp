#include "source/StreamSourceFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/Diagnostics.h"
#include "base/LibraryThread.h"
#include "base/ReentrantLock.h"
#include "base/UserModeLock.h"
#include "net/StreamRecords.h"
#include "net/StreamStatistics.h"
#include "source/StreamOutputPin.h"
#include "source/WireGuidConversion.h"

namespace {

constexpr DWORD kLoopPollMs = 10;
const WCHAR kPinName[] = L"video";

// Where the records of a start reply end: the packets begin there. A record that cannot be read
// ends the walk; what follows it is left to the receiver's search for a packet's marker.
int32_t RecordsEnd(const StartReply& reply) {
  StreamRecords records(reply.bytes, reply.length);
  records.SkipRest();
  return records.Position();
}

}  // namespace

const CLSID StreamSourceFilter::kClassId = {
    0xFD501041, 0x8EBE, 0x11CE, {0x81, 0x83, 0x00, 0xAA, 0x00, 0x57, 0x7D, 0xA1}};

StreamSourceFilter::StreamSourceFilter(const char* address, int32_t port, int32_t* errorFlag)
    : Publishing(nullptr, kClassId), connectionEnded(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
  int32_t status = 1;
  if (address != nullptr) {
    const QueryResult query = QueryStreams(address, port);
    // A longer text is never truncated into a different address; without one the start
    // exchange cannot connect.
    if (query.connected && std::strlen(address) <= static_cast<size_t>(kMaxAddressLength)) {
      std::memcpy(serverAddress, address, std::strlen(address) + 1);
      serverPort = port;
    }
    offeredCount = query.offeredCount;
    std::memcpy(offeredStreams, query.offeredStreams, sizeof(offeredStreams));
    std::memcpy(offeredTypes, query.offeredTypes, sizeof(offeredTypes));
    status = query.status;
    queryFailure = query.failure;
  }
  if (errorFlag != nullptr) *errorFlag = status;
}

HRESULT STDMETHODCALLTYPE StreamSourceFilter::InnerQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
    return HandOutInterface(static_cast<IAMFilterMiscFlags*>(this), object);
  }
  return SourceFilterBase::InnerQueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE StreamSourceFilter::GetState(DWORD timeout, FILTER_STATE* current) {
  const HRESULT read = SourceFilterBase::GetState(timeout, current);
  if (read == S_OK && *current == State_Paused) return VFW_S_CANT_CUE;
  return read;
}

ULONG STDMETHODCALLTYPE StreamSourceFilter::GetMiscFlags() {
  return AM_FILTER_MISC_FLAGS_IS_SOURCE;
}

// StopStreams first, also when the host has called it already (it is harmless twice): the
// receive thread ends once the socket is shut down and every ring refuses writes, and a buffer
// loop ends once its ring is stopping, so neither wait below can last for ever.
StreamSourceFilter::~StreamSourceFilter() {
  PrintDiagnostic("release telvoro\n");
  StopStreams();
  if (receiveThread) WaitForSingleObject(receiveThread.Get(), INFINITE);
  streamSocket.Close();
  for (int32_t i = 0; i < selectedCount; ++i) {
    while (!selectedPins[i]->LoopFinished()) Sleep(kLoopPollMs);
    delete selectedPins[i];
  }
  delete[] selectedPins;
}

int32_t StreamSourceFilter::StartStreams(const int32_t chosen[kMaxStreams], int32_t count) {
  if (started) return FailStart(FailureReason::OutOfOrder);
  if (count < 0 || count > kMaxStreams) return FailStart(FailureReason::BadArgument);
  started = true;
  std::memcpy(selection, chosen, sizeof(selection));
  selectionCount = count;
  startReply.reset(new (std::nothrow) StartReply);
  if (startReply == nullptr) return FailStart(FailureReason::OutOfMemory);
  ExchangeOptions options;
  options.silenceLimitMs = silenceLimitMs;
  if (StartExchange(serverAddress, serverPort, chosen, count, &streamSocket, startReply.get(),
                    options) == -1) {
    return FailStart(startReply->failure);
  }

  ReentrantLock::Hold hold(StateLock());
  FailureReason created = CreatePins(*startReply, chosen, count);
  // A reply cut short is blamed on how its receiving ended.
  if (created == FailureReason::MalformedReply && startReply->failure != FailureReason::None) {
    created = startReply->failure;
  }
  if (created != FailureReason::None) return FailStart(created);
  if (!StartReceiver(nullptr)) return FailStart(FailureReason::System);
  return 0;
}

int32_t StreamSourceFilter::FailStart(FailureReason reason) {
  startFailure = reason;
  return -1;
}

// A stream listed twice gets one pin, so the pins carry distinct chosen numbers and never
// outnumber `count`. Every record is walked, so replyEnd ends up after the last one.
FailureReason StreamSourceFilter::CreatePins(const StartReply& reply,
                                             const int32_t selection[kMaxStreams], int32_t count) {
  selectedPins = new (std::nothrow) StreamOutputPin*[count];
  if (selectedPins == nullptr) return FailureReason::OutOfMemory;
  selectedCount = 0;

  StreamRecords records(reply.bytes, reply.length);
  StreamDescriptor record;
  for (StreamRecords::Step step = records.Next(&record); step != StreamRecords::Step::End;
       step = records.Next(&record)) {
    if (step != StreamRecords::Step::Record) return FailureReason::MalformedReply;
    if (!IsSelected(selection, count, record.streamNumber)) continue;
    if (HasPinFor(record.streamNumber)) continue;

    HRESULT attached = E_FAIL;
    StreamOutputPin* pin = new (std::nothrow) StreamOutputPin(&attached, this, kPinName);
    if (pin == nullptr) return FailureReason::OutOfMemory;
    if (FAILED(attached)) {
      delete pin;
      return FailureReason::OutOfMemory;
    }
    selectedPins[selectedCount++] = pin;
    if (FAILED(pin->SetStream(record.streamNumber, record.mediaType, record.formatBlock))) {
      return FailureReason::OutOfMemory;
    }
  }
  replyEnd = records.Position();
  return FailureReason::None;
}

void StreamSourceFilter::OfferedKind(int32_t index, GUID* major, GUID* subtype) const {
  *major = ToGuid(offeredTypes[index].majortype);
  *subtype = ToGuid(offeredTypes[index].subtype);
}

bool StreamSourceFilter::HasPinFor(int32_t streamNumber) const {
  return PinForStream(streamNumber) != nullptr;
}

StreamOutputPin* StreamSourceFilter::PinForStream(int32_t streamNumber) const {
  for (int32_t i = 0; i < selectedCount; ++i) {
    if (selectedPins[i]->StreamNumber() == streamNumber) return selectedPins[i];
  }
  return nullptr;
}

int32_t StreamSourceFilter::LeftOutStreams(int32_t numbers[kMaxStreams]) const {
  int32_t count = 0;
  for (int32_t slot = 0; slot < selectionCount; ++slot) {
    const int32_t number = selection[slot];
    const bool seenBefore = std::find(selection, selection + slot, number) != selection + slot;
    if (!seenBefore && !HasPinFor(number)) numbers[count++] = number;
  }
  return count;
}

bool StreamSourceFilter::StartReceiver(const StreamComeback* comeback) {
  routeCount = 0;
  for (int32_t i = 0; i < selectedCount; ++i) {
    if (comeback != nullptr && comeback[i] == StreamComeback::Gone) continue;
    routes[routeCount++] = StreamRoute{selectedPins[i]->StreamNumber(), &selectedPins[i]->Ring(),
                                       &selectedPins[i]->Statistics()};
  }
  connectionOpen.store(true, std::memory_order_relaxed);
  // Started here, joined by the destructor; it ends when its socket fails, closes or is shut down.
  receiveThread = StartLibraryThread(ReceiveThreadEntry, this);
  return receiveThread.IsValid();
}

DWORD WINAPI StreamSourceFilter::ReceiveThreadEntry(void* filter) {
  auto* self = static_cast<StreamSourceFilter*>(filter);
  const StartReply& reply = *self->startReply;
  ReceivePackets(self->streamSocket, self->routes, self->routeCount, reply.bytes + self->replyEnd,
                 reply.length - self->replyEnd);
  self->connectionEndedMs.store(StreamStatistics::NowMs(), std::memory_order_relaxed);
  self->connectionOpen.store(false, std::memory_order_release);
  if (self->connectionEnded) SetEvent(self->connectionEnded.Get());
  return 0;
}

int32_t StreamSourceFilter::StopStreams() {
  stopping.store(true, std::memory_order_relaxed);
  for (int32_t i = 0; i < selectedCount; ++i) selectedPins[i]->Ring().RaiseStop();
  streamSocket.Shutdown();
  return 0;
}

void StreamSourceFilter::CompareOffer(const uint8_t* reply, int32_t length,
                                      StreamComeback comeback[kMaxStreams]) const {
  for (int32_t i = 0; i < selectedCount; ++i) {
    MediaTypeRecord played;
    selectedPins[i]->ProposeMediaType(0, &played);
    comeback[i] = CompareOffered(selectedPins[i]->StreamNumber(), played, reply, length);
  }
}

// The receive thread is the rings' only writer: once it has been joined, and before the next one
// starts, DiscardStored may mark what they hold. The pins' workers go on reading meanwhile and
// drop the old packets before the new ones.
int32_t StreamSourceFilter::ResumeOn(TcpSocket socket, std::unique_ptr<StartReply> reply,
                                     StreamComeback comeback[kMaxStreams]) {
  if (!started || startReply == nullptr || stopping.load(std::memory_order_relaxed) ||
      reply == nullptr) {
    socket.Close();
    return -1;
  }
  CompareOffer(reply->bytes, reply->length, comeback);
  EndReceiver();
  for (int32_t i = 0; i < selectedCount; ++i) {
    selectedPins[i]->Ring().DiscardStored();
    selectedPins[i]->Hold(comeback[i] == StreamComeback::TypeChanged);
  }
  streamSocket = std::move(socket);
  {
    UserModeLock::Hold hold(&replyLock);
    startReply = std::move(reply);
  }
  replyEnd = RecordsEnd(*startReply);
  return StartReceiver(comeback) ? 0 : -1;
}

bool StreamSourceFilter::AdoptOfferedType(int32_t index) {
  StreamOutputPin* pin = selectedPins[index];
  bool adopted = false;
  UserModeLock::SharedHold hold(&replyLock);
  const StartReply& reply = *startReply;
  StreamRecords records(reply.bytes, reply.length);
  StreamDescriptor record;
  while (!adopted && records.Next(&record) == StreamRecords::Step::Record) {
    if (record.streamNumber != pin->StreamNumber()) continue;
    adopted = SUCCEEDED(pin->SetStream(record.streamNumber, record.mediaType, record.formatBlock));
  }
  return adopted;
}

void StreamSourceFilter::EndReceiver() {
  streamSocket.Shutdown();
  if (receiveThread) WaitForSingleObject(receiveThread.Get(), INFINITE);
  receiveThread.Reset();
  streamSocket.Close();
}
