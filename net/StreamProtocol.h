#pragma once

#include <cstdint>

#include "net/StreamRecords.h"
#include "net/TcpSocket.h"
#include "net/WireFormat.h"

class ExchangeCancel;

// The two exchanges with the stream server.

constexpr int kMaxStreams = 8;
constexpr int kReplyBufferSize = 32768;
constexpr int kSocketTimeoutMs = 5000;
// How long one exchange may take in all, however its server spreads out the reply. Past it the
// exchange ends as if its receive had timed out.
constexpr int kExchangeDeadlineMs = 10000;
constexpr int kMaxAddressLength = 19;

// Why an exchange, or the start of the chosen streams, failed.
enum class FailureReason : int32_t {
  None = 0,
  BadArgument,     // refused before anything was sent
  OutOfOrder,      // the streams were started already
  Connection,      // no connection, a failed send or receive, or the server closed it
  TimedOut,        // the server did not answer in time
  MalformedReply,  // the reply could not be read
  OutOfMemory,
  System,  // a system call failed (no receive thread)
};

// How an exchange is run when its caller needs more than the usual.
struct ExchangeOptions {
  // The packet connection's receive time-out (StartExchange): a server that sends no byte for
  // this long counts as gone. At least 1 ms.
  int silenceLimitMs = kSocketTimeoutMs;
  // When not null, another thread may end the exchange with it at any moment, its connect and
  // its receives included; the exchange then fails with Connection.
  ExchangeCancel* cancel = nullptr;
};

// What the query exchange tells the filter.
struct QueryResult {
  int32_t status;         // 0 when the server's list was read, 1 on any failure
  FailureReason failure;  // None exactly when status is 0
  bool connected;         // the connection was made: the filter keeps the address and port
  int32_t offeredCount;
  int32_t offeredStreams[kMaxStreams];       // slots beyond offeredCount hold 0
  MediaTypeImage offeredTypes[kMaxStreams];  // of the same records; zero beyond offeredCount
};

// The reply of the start exchange: the received bytes in the 32,768-byte buffer, and why the
// exchange failed when it did.
struct StartReply {
  uint8_t bytes[kReplyBufferSize];
  int32_t length;
  FailureReason failure;
};

// The reply of the query exchange as it came, for tools that read its records whole.
struct QueryReply {
  uint8_t bytes[kReplyBufferSize];
  int32_t length;
  FailureReason failure;
  bool connected;  // the connection was made
};

// The query exchange on its own: connects, sends the query, receives the reply and closes the
// connection. Returns 0 when the reply's head is valid (its records are not checked), else -1;
// `length` counts the bytes received either way. Prints the exchange's messages.
int32_t ExchangeQuery(const char* address, int32_t port, QueryReply* reply,
                      const ExchangeOptions& options = {});

// Asks the server at address:port which streams it offers. Prints the exchange's messages.
// Both exchanges end within kExchangeDeadlineMs of their start, their connect included.
QueryResult QueryStreams(const char* address, int32_t port, const ExchangeOptions& options = {});

// Asks the server to start the chosen streams (the first `count` of the eight in `selection`).
// The socket is stored through `socket` as soon as it exists, so that the caller can close it
// even when the exchange fails after connecting. Returns 0 with the reply, or -1. The reply's
// bytes past its last record, if its receive took any, are the start of the packet stream. The
// socket keeps the receive time-out of the options' silence limit for the packets.
int32_t StartExchange(const char* address, int32_t port, const int32_t selection[kMaxStreams],
                      int32_t count, TcpSocket* socket, StartReply* reply,
                      const ExchangeOptions& options = {});

// How many more bytes a reply of `length` bytes needs before every record its count announces
// is whole: 0 when they are, and also when the reply is malformed or its records could never fit
// the 32,768-byte buffer. A positive answer never takes the reply past that buffer.
int32_t MissingReplyBytes(const uint8_t* reply, int32_t length);

// True when `number` equals one of the first min(count, 8) entries of the selection.
bool IsSelected(const int32_t selection[kMaxStreams], int32_t count, int32_t number);

// The request layouts, for the exchanges and their tests.
void BuildQueryRequest(uint8_t request[kRequestSize]);
void BuildStartRequest(uint8_t request[kRequestSize], const int32_t selection[kMaxStreams],
                       int32_t count);
