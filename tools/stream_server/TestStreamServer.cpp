/*
 * Plays scripted answers to real socket clients and keeps a record of what they did. The public
 * class only forwards to Impl, whose listener runs Serve for each connection: read the request,
 * record it, take a copy of the matching script, play its steps, then wait for the client to
 * close. Requests and client closes gather under one mutex and carry over a Restart, so a test can
 * look at them while connections are running or after a Stop.
 */
#include "tools/stream_server/TestStreamServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include "net/StreamProtocol.h"
#include "tools/stream_server/LoopbackListener.h"

// The server's state, shared by the test's thread and the connection threads under `mutex`.
class TestStreamServer::Impl {
 public:
  Impl() {
    if (!Listen(0)) std::fprintf(stderr, "test stream server: no loopback port\n");
    port = listener.Port();
  }

  ~Impl() { listener.Stop(); }

  uint16_t Port() const { return port; }

  void Stop() { listener.Stop(); }

  // Stopping first ends the old connections and releases the port, which the new listener then
  // takes again. Scripts, requests and the close count are left as they are.
  bool Restart() {
    listener.Stop();
    return Listen(port);
  }

  void SetQueryScript(ServerScript script) {
    std::lock_guard<std::mutex> lock(mutex);
    queryScript = std::move(script);
  }

  void SetStartScript(ServerScript script) {
    std::lock_guard<std::mutex> lock(mutex);
    startScript = std::move(script);
  }

  std::vector<std::vector<uint8_t>> Requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }

  // The count is a running total since construction, so a second wait must ask for the sum: after
  // one close was awaited, the next is awaited with 2. The predicate is tested before sleeping, so
  // closes that came earlier count at once.
  bool WaitForClientCloses(int count, int milliseconds) const {
    std::unique_lock<std::mutex> lock(mutex);
    return closesChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return clientCloses >= count; });
  }

 private:
  void Serve(ServerSocket& connection, const StopSignal& stop) {
    std::vector<uint8_t> request(kRequestSize);
    size_t received = 0;
    ServerSocket::Outcome outcome =
        connection.ReceiveAll(request.data(), request.size(), &received, stop);
    request.resize(received);
    // Recording comes before the outcome is checked, so a request cut short still shows up in
    // Requests with the bytes that arrived.
    ServerScript script = RecordRequest(request);
    if (outcome != ServerSocket::Outcome::Done) return Finish(outcome);
    for (const ServerScript::Step& step : script.Steps()) {
      switch (step.kind) {
        case ServerScript::Step::Send:
          outcome = connection.SendAll(step.bytes.data(), step.bytes.size(), stop);
          if (outcome != ServerSocket::Outcome::Done) return Finish(outcome);
          break;
        case ServerScript::Step::Pause:
          // A false return means the server is stopping, so the rest of the script is dropped and
          // no client close is counted.
          if (!stop.WaitFor(step.milliseconds)) return;
          break;
        case ServerScript::Step::Close:
          connection.Close();
          return;
      }
    }
    // With the script played out, the connection stays open until the client ends it; closing here
    // would look to the client like a server that went away.
    Finish(connection.DrainUntilPeerCloses(stop));
  }

  bool Listen(uint16_t on) {
    return listener.Start(on, [this](ServerSocket connection, int, const StopSignal& stop) {
      Serve(connection, stop);
    });
  }

  // Records the request and picks the script that answers it.
  ServerScript RecordRequest(const std::vector<uint8_t>& request) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!request.empty()) requests.push_back(request);
    const bool query = request.size() >= 2 && request[0] == 'q' && request[1] == 'r';
    return query ? queryScript : startScript;
  }

  // Counts a connection only when the client ended it; stops and other failures pass through
  // uncounted. Its request was recorded earlier, so a test that has waited for the close finds it
  // in Requests.
  void Finish(ServerSocket::Outcome outcome) {
    if (outcome != ServerSocket::Outcome::PeerClosed) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++clientCloses;
    }
    closesChanged.notify_all();
  }

  mutable std::mutex mutex;
  mutable std::condition_variable closesChanged;
  ServerScript queryScript;                    // guarded by mutex
  ServerScript startScript;                    // guarded by mutex
  std::vector<std::vector<uint8_t>> requests;  // guarded by mutex
  int clientCloses = 0;                        // guarded by mutex
  uint16_t port = 0;                           // the one it first got, kept over a Restart
  // Last member: its threads use the ones above, so it stops before they are destroyed.
  LoopbackListener listener;
};

TestStreamServer::TestStreamServer() : impl(std::make_unique<Impl>()) {}

TestStreamServer::~TestStreamServer() = default;

uint16_t TestStreamServer::Port() const { return impl->Port(); }

void TestStreamServer::Stop() { impl->Stop(); }

bool TestStreamServer::Restart() { return impl->Restart(); }

void TestStreamServer::SetQueryScript(ServerScript script) {
  impl->SetQueryScript(std::move(script));
}

void TestStreamServer::SetStartScript(ServerScript script) {
  impl->SetStartScript(std::move(script));
}

std::vector<std::vector<uint8_t>> TestStreamServer::Requests() const { return impl->Requests(); }

bool TestStreamServer::WaitForClientCloses(int count, int milliseconds) const {
  return impl->WaitForClientCloses(count, milliseconds);
}

uint16_t TestStreamServer::UnusedPort() { return ServerSocket::UnusedPort(); }
