#include "net/StreamProtocol.h"

#include <cstdio>
#include <cstring>

namespace {

// Receives a reply into the 32,768-byte buffer: one receive, then more only while records that
// the reply announces are still incomplete. Each further receive asks for no more than the bytes
// still missing, so bytes that follow the reply on the connection are left unread. A failure
// when the first receive fails or the server closed the connection without a byte.
FailureReason ReceiveReply(const TcpSocket& socket, uint8_t* buffer, int32_t* length) {
  int received = socket.Receive(buffer, kReplyBufferSize);
  if (received < 0 && TcpSocket::LastCallTimedOut()) return FailureReason::TimedOut;
  if (received <= 0) return FailureReason::Connection;
  *length = received;
  for (int32_t missing = MissingReplyBytes(buffer, *length); missing > 0;
       missing = MissingReplyBytes(buffer, *length)) {
    received = socket.Receive(buffer + *length, missing);
    if (received <= 0) break;
    *length += received;
  }
  return FailureReason::None;
}

// The host's address text lives in 20 bytes; nothing past them is looked at.
bool AddressFits(const char* address) {
  if (address == nullptr) return false;
  for (int i = 0; i <= kMaxAddressLength; ++i) {
    if (address[i] == '\0') return true;
  }
  return false;
}

// Creates the socket, sets both time-outs and connects. The socket is stored through `socket`
// as soon as it exists; on failure it is closed again.
bool OpenConnection(const char* address, int32_t port, TcpSocket* socket) {
  *socket = TcpSocket::Create();
  if (socket->IsValid() && socket->SetTimeouts(kSocketTimeoutMs) &&
      socket->Connect(address, port)) {
    return true;
  }
  socket->Close();
  std::printf("connect error\n");
  return false;
}

bool SendRequest(TcpSocket* socket, const uint8_t request[kRequestSize]) {
  // A short send leaves the server waiting for the rest, so it counts as a failure too.
  if (socket->Send(request, kRequestSize) == kRequestSize) return true;
  socket->Close();
  std::printf("send  error\n");
  return false;
}

bool ReplyHeadIsValid(const uint8_t* reply, int32_t length) {
  return length >= kFirstRecordOffset && HeadIsZero(reply, 3);
}

void WalkQueryReply(const uint8_t* reply, int32_t length, QueryResult* result) {
  const int32_t count = static_cast<int8_t>(reply[kReplyCountOffset]);
  // Only eight stream numbers can be kept; further records are ignored.
  result->offeredCount = count > kMaxStreams ? kMaxStreams : count;
  int32_t position = kFirstRecordOffset;
  for (int32_t i = 0; i < result->offeredCount; ++i) {
    StreamDescriptor descriptor;
    if (!NextStreamDescriptor(reply, length, &position, &descriptor)) return;
    result->offeredStreams[i] = descriptor.streamNumber;
  }
  result->status = 0;
}

}  // namespace

QueryResult QueryStreams(const char* address, int32_t port) {
  QueryResult result{};
  result.status = 1;
  result.failure = FailureReason::BadArgument;
  if (!AddressFits(address)) return result;
  TcpSocket::StartSockets();

  result.failure = FailureReason::Connection;
  TcpSocket socket;
  if (!OpenConnection(address, port, &socket)) return result;
  result.connected = true;

  uint8_t buffer[kReplyBufferSize];
  BuildQueryRequest(buffer);
  if (!SendRequest(&socket, buffer)) return result;

  int32_t length = 0;
  result.failure = ReceiveReply(socket, buffer, &length);
  socket.Close();
  if (result.failure != FailureReason::None) return result;
  result.failure = FailureReason::MalformedReply;
  if (!ReplyHeadIsValid(buffer, length)) return result;
  WalkQueryReply(buffer, length, &result);
  if (result.status == 0) result.failure = FailureReason::None;
  return result;
}

int32_t StartExchange(const char* address, int32_t port, const int32_t selection[kMaxStreams],
                      int32_t count, TcpSocket* socket, StartReply* reply) {
  if (reply == nullptr) return -1;
  reply->failure = FailureReason::BadArgument;
  if (!AddressFits(address) || selection == nullptr || socket == nullptr) return -1;
  if (count < 0 || count > kMaxStreams) return -1;
  reply->failure = FailureReason::Connection;
  if (!OpenConnection(address, port, socket)) return -1;

  std::memset(reply->bytes, 0, sizeof(reply->bytes));
  reply->length = 0;
  BuildStartRequest(reply->bytes, selection, count);
  if (!SendRequest(socket, reply->bytes)) return -1;

  // A bad reply leaves the connection open: the caller closes it.
  int32_t length = 0;
  reply->failure = ReceiveReply(*socket, reply->bytes, &length);
  if (reply->failure != FailureReason::None) return -1;
  reply->length = length;
  if (ReplyHeadIsValid(reply->bytes, length)) return 0;
  reply->failure = FailureReason::MalformedReply;
  return -1;
}

bool NextStreamDescriptor(const uint8_t* reply, int32_t length, int32_t* position,
                          StreamDescriptor* descriptor) {
  const int64_t start = *position;
  if (start < 0 || start + kDescriptorHeadSize > length) return false;
  const uint8_t* record = reply + start;
  if (!HeadIsZero(record, 3)) return false;
  const uint32_t cbFormat = ReadLe32(record + kRecordCbFormatOffset);
  const int64_t end = start + kDescriptorHeadSize + cbFormat;
  if (end > length) return false;

  descriptor->streamNumber = static_cast<int8_t>(record[kRecordStreamNumberOffset]);
  descriptor->mediaType = ReadMediaTypeImage(record + kRecordImageOffset);
  descriptor->formatBlock = record + kDescriptorHeadSize;
  *position = static_cast<int32_t>(end);
  return true;
}

int32_t MissingReplyBytes(const uint8_t* reply, int32_t length) {
  if (length < 0 || length > kReplyBufferSize) return 0;
  if (length < kFirstRecordOffset) return kFirstRecordOffset - length;
  if (!HeadIsZero(reply, 3)) return 0;
  const int32_t count = static_cast<int8_t>(reply[kReplyCountOffset]);
  int64_t position = kFirstRecordOffset;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t available = length - position;
    if (!HeadIsZero(reply + position, static_cast<int32_t>(available))) return 0;
    if (position + kDescriptorHeadSize > kReplyBufferSize) return 0;
    if (available < kDescriptorHeadSize)
      return static_cast<int32_t>(kDescriptorHeadSize - available);
    const int64_t end =
        position + kDescriptorHeadSize + ReadLe32(reply + position + kRecordCbFormatOffset);
    if (end > kReplyBufferSize) return 0;
    if (end > length) return static_cast<int32_t>(end - length);
    position = end;
  }
  return 0;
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
