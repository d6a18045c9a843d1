#include "net/StreamProtocol.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/Diagnostics.h"
#include "net/ExchangeCancel.h"

namespace {

using Clock = std::chrono::steady_clock;

// One receive that ends by the deadline: its time-out is the socket's usual one or the time
// left, whichever is shorter. -1 once the deadline has passed, as for a time-out.
int ReceiveBy(const TcpSocket& socket, uint8_t* buffer, int capacity, Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return -1;
  const int timeout = left < kSocketTimeoutMs ? static_cast<int>(left) : kSocketTimeoutMs;
  if (!socket.SetReceiveTimeout(timeout)) return -1;
  return socket.Receive(buffer, capacity);
}

// Why a receive by the deadline gave `received` (0 or -1), asked right after it.
FailureReason WhyReceiveEnded(int received, Clock::time_point deadline) {
  if (received < 0 && (TcpSocket::LastCallTimedOut() || Clock::now() >= deadline)) {
    return FailureReason::TimedOut;
  }
  return FailureReason::Connection;
}

// Receives a reply into the 32,768-byte buffer: one receive, then more only while records that
// the reply announces are still incomplete, until the deadline. Each further receive asks for no
// more than the bytes still missing, so bytes that follow the reply on the connection are left
// unread. *length counts what came. None when every record the reply announces is whole, or
// when the server closed the connection after a part of it (its walk tells what is wrong);
// otherwise why the receiving ended early.
FailureReason ReceiveReply(const TcpSocket& socket, uint8_t* buffer, int32_t* length,
                           Clock::time_point deadline) {
  int received = ReceiveBy(socket, buffer, kReplyBufferSize, deadline);
  if (received <= 0) return WhyReceiveEnded(received, deadline);
  *length = received;
  for (int32_t missing = MissingReplyBytes(buffer, *length); missing > 0;
       missing = MissingReplyBytes(buffer, *length)) {
    received = ReceiveBy(socket, buffer + *length, missing, deadline);
    // A server that closes the connection has said all it will: its reply is what came.
    if (received == 0) return FailureReason::None;
    if (received < 0) return WhyReceiveEnded(received, deadline);
    *length += received;
  }
  return FailureReason::None;
}

// What a reply that could not be read is blamed on: how its receiving ended, when it ended
// early, else the reply itself.
FailureReason UnreadableReply(FailureReason receiving) {
  return receiving == FailureReason::None ? FailureReason::MalformedReply : receiving;
}

Clock::time_point ExchangeDeadline() {
  return Clock::now() + std::chrono::milliseconds(kExchangeDeadlineMs);
}

// The host's address text lives in 20 bytes; nothing past them is looked at.
bool AddressFits(const char* address) {
  if (address == nullptr) return false;
  for (int i = 0; i <= kMaxAddressLength; ++i) {
    if (address[i] == '\0') return true;
  }
  return false;
}

// A canceller's shutdown reaches the exchange's socket from creation until the exchange ends;
// the socket is closed, or handed on, only after that.
class ScopedWatch {
 public:
  ScopedWatch(ExchangeCancel* cancel, const TcpSocket* socket) : cancel(cancel) {
    if (cancel != nullptr) cancel->Watch(socket);
  }
  ~ScopedWatch() {
    if (cancel != nullptr) cancel->Unwatch();
  }
  ScopedWatch(const ScopedWatch&) = delete;
  ScopedWatch& operator=(const ScopedWatch&) = delete;

 private:
  ExchangeCancel* const cancel;
};

bool Cancelled(const ExchangeOptions& options) {
  return options.cancel != nullptr && options.cancel->IsCancelled();
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Sets both time-outs of a new socket and connects by the deadline.
bool OpenConnection(const char* address, int32_t port, const TcpSocket& socket,
                    Clock::time_point deadline, const ExchangeCancel* cancel) {
  if (socket.IsValid() && socket.SetTimeouts(kSocketTimeoutMs) &&
      socket.ConnectWithin(address, port, MillisecondsLeft(deadline), cancel)) {
    return true;
  }
  PrintDiagnostic("connect error\n");
  return false;
}

bool SendRequest(const TcpSocket& socket, const uint8_t request[kRequestSize]) {
  // A short send leaves the server waiting for the rest, so it counts as a failure too.
  if (socket.Send(request, kRequestSize) == kRequestSize) return true;
  PrintDiagnostic("send  error\n");
  return false;
}

enum class Asked { NotConnected, NotSent, Sent };

// Connects, sends the request in the buffer and receives the reply into it (*receiving tells
// how). Until this returns a canceller may shut the socket down, so only the caller closes it.
Asked RequestAndReceive(const char* address, int32_t port, const TcpSocket& socket, uint8_t* buffer,
                        int32_t* length, FailureReason* receiving, const ExchangeCancel* cancel) {
  const Clock::time_point deadline = ExchangeDeadline();
  if (!OpenConnection(address, port, socket, deadline, cancel)) return Asked::NotConnected;
  if (!SendRequest(socket, buffer)) return Asked::NotSent;
  *receiving = ReceiveReply(socket, buffer, length, deadline);
  return Asked::Sent;
}

bool ReplyHeadIsValid(const uint8_t* reply, int32_t length) {
  return length >= kFirstRecordOffset && HeadIsZero(reply, 3);
}

// What a received reply gives its exchange: 0 when it came and its head is valid, else -1.
// *failure tells how its receiving ended, or that the reply itself could not be read; a reply
// whose records turn out cut short is blamed on how its receiving ended.
int32_t JudgeReply(const uint8_t* bytes, int32_t length, FailureReason receiving,
                   FailureReason* failure) {
  *failure = receiving;
  if (length == 0) return -1;
  if (ReplyHeadIsValid(bytes, length)) return 0;
  *failure = UnreadableReply(receiving);
  return -1;
}

// A count byte of 0x80 or more announces a negative number of streams: the reply is malformed.
// The count is kept as read, so that the host's lines can still show it.
void WalkQueryReply(const uint8_t* reply, int32_t length, QueryResult* result) {
  StreamRecords records(reply, length);
  const int32_t count = records.Count();
  // Only eight stream numbers can be kept; further records are ignored.
  result->offeredCount = count > kMaxStreams ? kMaxStreams : count;
  if (count < 0) return;
  for (int32_t i = 0; i < result->offeredCount; ++i) {
    StreamDescriptor descriptor;
    if (records.Next(&descriptor) != StreamRecords::Step::Record) return;
    result->offeredStreams[i] = descriptor.streamNumber;
    result->offeredTypes[i] = descriptor.mediaType;
  }
  result->status = 0;
}

}  // namespace

int32_t ExchangeQuery(const char* address, int32_t port, QueryReply* reply,
                      const ExchangeOptions& options) {
  reply->length = 0;
  reply->connected = false;
  reply->failure = FailureReason::BadArgument;
  if (!AddressFits(address)) return -1;
  TcpSocket::StartSockets();

  reply->failure = FailureReason::Connection;
  BuildQueryRequest(reply->bytes);
  TcpSocket socket = TcpSocket::Create();
  FailureReason receiving = FailureReason::Connection;
  Asked asked = Asked::NotConnected;
  {
    ScopedWatch watch(options.cancel, &socket);
    asked = RequestAndReceive(address, port, socket, reply->bytes, &reply->length, &receiving,
                              options.cancel);
  }
  socket.Close();
  reply->connected = asked != Asked::NotConnected;
  if (asked != Asked::Sent || Cancelled(options)) return -1;
  return JudgeReply(reply->bytes, reply->length, receiving, &reply->failure);
}

QueryResult QueryStreams(const char* address, int32_t port, const ExchangeOptions& options) {
  QueryResult result{};
  result.status = 1;
  QueryReply reply;
  const int32_t exchanged = ExchangeQuery(address, port, &reply, options);
  result.connected = reply.connected;
  result.failure = reply.failure;
  if (exchanged != 0) return result;
  WalkQueryReply(reply.bytes, reply.length, &result);
  result.failure = result.status == 0 ? FailureReason::None : UnreadableReply(reply.failure);
  return result;
}

int32_t StartExchange(const char* address, int32_t port, const int32_t selection[kMaxStreams],
                      int32_t count, TcpSocket* socket, StartReply* reply,
                      const ExchangeOptions& options) {
  if (reply == nullptr) return -1;
  reply->failure = FailureReason::BadArgument;
  if (!AddressFits(address) || selection == nullptr || socket == nullptr) return -1;
  if (count < 0 || count > kMaxStreams || options.silenceLimitMs < 1) return -1;
  reply->failure = FailureReason::Connection;
  std::memset(reply->bytes, 0, sizeof(reply->bytes));
  reply->length = 0;
  BuildStartRequest(reply->bytes, selection, count);
  *socket = TcpSocket::Create();
  FailureReason receiving = FailureReason::Connection;
  Asked asked = Asked::NotConnected;
  {
    ScopedWatch watch(options.cancel, socket);
    asked = RequestAndReceive(address, port, *socket, reply->bytes, &reply->length, &receiving,
                              options.cancel);
  }
  if (asked != Asked::Sent) {
    socket->Close();
    return -1;
  }
  // A bad reply leaves the connection open: the caller closes it. Once unwatched the socket is
  // the caller's alone; a cancel that came first has shut it down.
  if (Cancelled(options)) return -1;
  // The packets that follow have the silence limit as their time-out.
  if (!socket->SetReceiveTimeout(options.silenceLimitMs)) {
    reply->length = 0;
    return -1;
  }
  return JudgeReply(reply->bytes, reply->length, receiving, &reply->failure);
}

int32_t MissingReplyBytes(const uint8_t* reply, int32_t length) {
  if (length < 0 || length > kReplyBufferSize) return 0;
  if (length < kFirstRecordOffset) return kFirstRecordOffset - length;
  if (!HeadIsZero(reply, 3)) return 0;
  StreamRecords records(reply, length);
  const StreamRecords::Step step = records.SkipRest();
  if (step != StreamRecords::Step::TypeImageCut && step != StreamRecords::Step::FormatBlockCut) {
    return 0;
  }
  // A record that could never fit the buffer makes the reply malformed, not incomplete.
  if (records.NeededLength() > kReplyBufferSize) return 0;
  return static_cast<int32_t>(records.NeededLength() - length);
}

bool IsSelected(const int32_t selection[kMaxStreams], int32_t count, int32_t number) {
  const int32_t compared = count < kMaxStreams ? count : kMaxStreams;
  for (int32_t i = 0; i < compared; ++i) {
    if (selection[i] == number) return true;
  }
  return false;
}

void BuildQueryRequest(uint8_t request[kRequestSize]) {
  std::memset(request, 0, kRequestSize);
  std::memcpy(request, kQueryRequestText, sizeof(kQueryRequestText) - 1);
}

void BuildStartRequest(uint8_t request[kRequestSize], const int32_t selection[kMaxStreams],
                       int32_t count) {
  std::memset(request, 0, kRequestSize);
  // At most 18 characters ("adudp:@-2147483648"), so the numbers always fit the request.
  const int text = std::snprintf(reinterpret_cast<char*>(request), kRequestSize, "%s%d",
                                 kStartRequestPrefix, static_cast<int>(count));
  uint8_t* numbers = request + text + 1;
  for (int i = 0; i < kMaxStreams; ++i) {
    WriteLe32(numbers + 4 * i, static_cast<uint32_t>(selection[i]));
  }
}
