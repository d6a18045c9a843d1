/*
 * Runs a stream source filter against a scripted test server in the same process and checks what
 * it keeps, prints and cleans up. Building the filter performs a query exchange; StartStreams then
 * makes a second connection, turns the chosen records of the reply into output pins and leaves a
 * receive thread to sort packets into the rings of those pins. Results are read from return
 * values, the requests the server recorded, ring contents, thread ids and the exact lines on
 * standard output. Where a test owns its server, the query script has to be set before the filter
 * is built, because construction already connects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/source/StreamSourceTestKit.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/RingPackets.h"
#include "tests/test_support/TaskMemorySpy.h"
#include "tools/stream_server/TestStreamServer.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// An upper limit for polling, not a fixed delay: WaitUntil returns as soon as its condition holds.
// It bounds both the wait for threads to end and the wait for packets to reach the rings.
constexpr DWORD kThreadsEndMs = 5000;
constexpr DWORD kLoopStartMs = 10000;
// Closing the socket wakes the receive thread; the workers look at their rings every 50 ms.
constexpr DWORD kDestroyLimitMs = 1000;
constexpr int kCloseWaitMs = 2000;

// Three bytes that are not all zero where a record must start with 00 00 00.
std::vector<uint8_t> BreakRecordAt(std::vector<uint8_t> reply, size_t offset) {
  // The reply was passed by value, so the caller's bytes stay intact and twoRecords can serve as
  // the sound original.
  reply[offset] = 1;
  return reply;
}

// Zero times gives an empty string, which lets the expected output of a filter without pins be
// written with the same expression.
std::string Repeat(const std::string& line, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += line;
  return text;
}

// The text of a request ends at its first zero byte; without one the whole request is returned,
// since find then yields end().
std::string RequestText(const std::vector<uint8_t>& request) {
  const auto end = std::find(request.begin(), request.end(), 0);
  return std::string(request.begin(), end);
}

// Compares against one fresh snapshot and does not wait, so callers either poll it or make sure
// beforehand that the threads have ended. An empty list counts as none alive.
bool NoneAlive(const std::vector<DWORD>& threads) {
  const std::vector<DWORD> now = ProcessThreads();
  return std::none_of(threads.begin(), threads.end(),
                      [&](DWORD id) { return std::find(now.begin(), now.end(), id) != now.end(); });
}

// Lists threads that exist now and did not exist in the earlier snapshot. One that started and
// ended between the two snapshots is not seen.
std::vector<DWORD> ThreadsSince(const std::vector<DWORD>& before) {
  std::vector<DWORD> added;
  for (DWORD id : ProcessThreads()) {
    if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
  }
  return added;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<uint8_t> kFormatA = VideoInfoFormat(32, 24, 25);
// Five arbitrary bytes that form no video header: the tests expect a format block to be carried as
// it came, whatever it contains.
const std::vector<uint8_t> kFormatB = {1, 2, 3, 4, 5};

// The constructor has no return value to test, so a failed query shows in the error flag, the
// offered count and the slots. The rows go from a full reply down to a refused connection.
TEST(StreamSourceFilterConstruction, KeepsWhatTheQueryExchangeFound) {
  struct Case {
    const char* name;
    bool listening;
    std::vector<uint8_t> reply;  // empty: the server closes without replying
    int32_t errorFlag;
    int32_t offeredCount;
    std::vector<int32_t> offered;  // all eight slots
    const char* output;
  };
  const std::vector<uint8_t> twoRecords =
      BuildStreamReply({VideoRecord(5, {}), VideoRecord(6, {})});
  // The offset 4 + 76 is the 4-byte head plus one record with an empty format block, so byte 80 is
  // where the second record starts. That row expects a count of 2 but only stream 5 in the slots:
  // the count covers both records, while filling stops at the broken one.
  const Case cases[] = {
      {"three streams",
       true,
       BuildStreamReply({VideoRecord(5, kFormatA), VideoRecord(-1, kFormatB), VideoRecord(7, {})}),
       0,
       3,
       {5, -1, 7, 0, 0, 0, 0, 0},
       ""},
      {"empty list", true, {0, 0, 0, 0}, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"second record malformed",
       true,
       BreakRecordAt(twoRecords, 4 + 76),
       1,
       2,
       {5, 0, 0, 0, 0, 0, 0, 0},
       ""},
      {"head not zero", true, {1, 0, 0, 0}, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"no reply", true, {}, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"connection refused", false, {}, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, "connect error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStreamServer server;
    ServerScript query;
    if (c.reply.empty()) {
      query.Close();
    } else {
      query.Send(c.reply);
    }
    server.SetQueryScript(query);
    // A start reply without streams, needed further down where the same filter is started with a
    // count of 0.
    server.SetStartScript(StartScript({}));

    // Capture has to begin before the filter is built, since the query exchange and its "connect
    // error" line happen inside the constructor.
    CaptureStdout();
    OwnedFilter filter(c.listening ? server.Port() : TestStreamServer::UnusedPort());
    EXPECT_EQ(GetCapturedStdout(), c.output);
    EXPECT_EQ(filter.ErrorFlag(), c.errorFlag);
    EXPECT_EQ(filter->OfferedCount(), c.offeredCount);
    EXPECT_EQ(std::vector<int32_t>(filter->OfferedStreams(), filter->OfferedStreams() + 8),
              c.offered);
    // With nobody listening there is no connection to start on and no request to look at.
    if (!c.listening) continue;

    // The address was kept once the connection was made, whatever the reply was.
    CaptureStdout();
    // A count of 0 is a valid start that still sends its request. The temporary Selection lives
    // until the end of the full expression, so its array outlasts the call.
    EXPECT_EQ(filter->StartStreams(Selection({}).numbers, 0), 0);
    filter.Destroy();
    GetCapturedStdout();
    const std::vector<std::vector<uint8_t>> requests = server.Requests();
    // The first request is the query made by the constructor, the second the start; the ASSERT
    // guards the index used next.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RequestText(requests[1]), "adudp:@0");
  }
}

TEST(StreamSourceFilterConstruction, IdleFilterReportsItsClassIdAndPrintsOnlyReleaseWhenGone) {
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send({0, 0, 0, 0}));
  OwnedFilter filter(server.Port());
  CLSID classId = GUID_NULL;
  ASSERT_EQ(filter->GetClassID(&classId), S_OK);
  const CLSID expected = {
      0xFD501041, 0x8EBE, 0x11CE, {0x81, 0x83, 0x00, 0xAA, 0x00, 0x57, 0x7D, 0xA1}};
  EXPECT_TRUE(IsEqualGUID(classId, expected));
  // Capturing starts just before the filter goes, so the expected text is that of destruction
  // alone. It has no "close socket" line because no receive thread ever ran.
  CaptureStdout();
  filter.Destroy();
  EXPECT_EQ(GetCapturedStdout(), "release telvoro\n");
}

// A live source: nothing to cue while paused, and a source by its flags.
TEST(StreamSourceFilterConstruction, ReportsItselfAsALiveSource) {
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send({0, 0, 0, 0}));
  OwnedFilter filter(server.Port());
  ComRef<IAMFilterMiscFlags> flags;
  ASSERT_EQ(filter->BaseFilter()->QueryInterface(IID_IAMFilterMiscFlags, flags.PutVoid()), S_OK);
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
  // Asking the flags interface for IBaseFilter must lead back to the same pointer, which shows
  // that both interfaces belong to one object.
  ComRef<IBaseFilter> same;
  ASSERT_EQ(flags->QueryInterface(IID_IBaseFilter, same.PutVoid()), S_OK);
  EXPECT_EQ(same.Get(), filter->BaseFilter());

  // The steps build on each other: each one starts from the state the previous one left, so their
  // order is part of the test. The lambdas capture nothing and therefore convert to plain function
  // pointers.
  const struct {
    const char* step;
    HRESULT (*change)(IBaseFilter*);
    HRESULT answer;
    FILTER_STATE state;
  } steps[] = {
      {"new", [](IBaseFilter*) { return S_OK; }, S_OK, State_Stopped},
      {"paused", [](IBaseFilter* f) { return f->Pause(); }, VFW_S_CANT_CUE, State_Paused},
      {"running", [](IBaseFilter* f) { return f->Run(0); }, S_OK, State_Running},
      {"paused again", [](IBaseFilter* f) { return f->Pause(); }, VFW_S_CANT_CUE, State_Paused},
      {"stopped", [](IBaseFilter* f) { return f->Stop(); }, S_OK, State_Stopped},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    // The transition itself must return S_OK; VFW_S_CANT_CUE is expected only from GetState while
    // paused. It is a success code, so a SUCCEEDED check would not tell the two apart.
    ASSERT_EQ(step.change(filter->BaseFilter()), S_OK);
    // Preset to a value that differs from what the stopped and paused steps expect, so a GetState
    // that wrote nothing would be noticed there.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), step.answer);
    EXPECT_EQ(state, step.state);
  }
  EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
}

TEST(StreamSourceFilterStart, MakesOneVideoPinPerChosenStreamInReplyOrder) {
  struct Case {
    const char* name;
    std::vector<StreamRecord> records;
    std::vector<int32_t> chosen;
    int32_t count;
    std::vector<size_t> pinRecords;  // the record behind each pin, in pin order
  };
  // Pins follow the order of the reply, not of the selection: choosing {4, 3} from records 3, 9, 4
  // gives pins for records 0 and 2, that is streams 3 and 4. With {3, 9, 4} and a count of 2, the
  // entry 4 is not looked at, which leaves records 0 and 1.
  const Case cases[] = {
      {"unchosen record stepped over",
       {VideoRecord(3, kFormatA), VideoRecord(9, kFormatB), VideoRecord(4, {})},
       {4, 3},
       2,
       {0, 2}},
      {"chosen stream missing from the reply", {VideoRecord(3, kFormatA)}, {3, 12}, 2, {0}},
      {"third entry beyond the count",
       {VideoRecord(3, kFormatA), VideoRecord(9, kFormatB), VideoRecord(4, {})},
       {3, 9, 4},
       2,
       {0, 1}},
      {"repeated stream keeps its first record",
       {VideoRecord(3, kFormatA), VideoRecord(3, kFormatB), VideoRecord(4, {})},
       {3, 4},
       2,
       {0, 2}},
      {"stream number -1", {VideoRecord(-1, kFormatB)}, {-1}, 1, {0}},
      {"count 0", {VideoRecord(3, kFormatA)}, {3}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStreamServer server;
    server.SetQueryScript(ServerScript().Send(BuildStreamReply(c.records)));
    server.SetStartScript(StartScript(c.records));
    OwnedFilter filter(server.Port());
    Selection selection({});
    // The array may hold more entries than the count handed to StartStreams; the "third entry
    // beyond the count" row depends on that.
    std::copy(c.chosen.begin(), c.chosen.end(), selection.numbers);

    ASSERT_EQ(filter->StartStreams(selection.numbers, c.count), 0);
    const std::vector<std::vector<uint8_t>> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The request carries the count that was passed in, not the number of pins that result:
    // choosing {3, 12} sends 2 although only stream 3 gets a pin.
    EXPECT_EQ(RequestText(requests[1]), "adudp:@" + std::to_string(c.count));

    const size_t pins = c.pinRecords.size();
    ASSERT_EQ(filter->SelectedCount(), static_cast<int32_t>(pins));
    ASSERT_EQ(filter->PinCount(), static_cast<int>(pins));
    for (size_t i = 0; i < pins; ++i) {
      SCOPED_TRACE("pin " + std::to_string(i));
      const StreamRecord& record = c.records[c.pinRecords[i]];
      StreamOutputPin* pin = filter->SelectedPin(static_cast<int32_t>(i));
      // The cast makes both sides the same base pointer type before they are compared, as PinAt
      // deals in PinBase.
      EXPECT_EQ(filter->PinAt(static_cast<int>(i)), static_cast<PinBase*>(pin));
      EXPECT_EQ(pin->StreamNumber(), record.streamNumber);

      PIN_INFO info{};
      ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
      // QueryPinInfo adds a reference to the filter that the caller has to release, so the pointer
      // goes into a ComRef at once.
      const ComRef<IBaseFilter> owner(info.pFilter);
      EXPECT_EQ(owner.Get(), filter->BaseFilter());
      EXPECT_STREQ(info.achName, L"video");
      EXPECT_EQ(info.dir, PINDIR_OUTPUT);

      MediaTypeRecord type;
      ASSERT_EQ(pin->ProposeMediaType(0, &type), S_OK);
      EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
      EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24));
      EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_VideoInfo));
      EXPECT_EQ(type.pUnk, nullptr);
      ASSERT_EQ(type.cbFormat, record.formatBlock.size());
      // An empty block must appear as length 0 with a null pointer, not as a pointer to nothing.
      if (record.formatBlock.empty()) {
        EXPECT_EQ(type.pbFormat, nullptr);
      } else {
        EXPECT_EQ(std::vector<uint8_t>(type.pbFormat, type.pbFormat + type.cbFormat),
                  record.formatBlock);
      }
    }

    // The receive thread ends before any pin goes.
    CaptureStdout();
    filter.Destroy();
    EXPECT_EQ(GetCapturedStdout(),
              "release telvoro\nclose socket\n" + Repeat("delete stream\n", pins));
  }
}

TEST(StreamSourceFilterStart, PacketsOfStreamsWithoutAPinAreRefused) {
  struct Case {
    const char* name;
    std::vector<int32_t> chosen;
    int32_t count;
    std::vector<uint16_t> packetStreams;
    size_t refused;
    int32_t queuedForStream3;  // -1: no pin
  };
  // Refusal depends on the pins that exist, not on what the server offers. In the second row the
  // packet for 12 is refused and the one for 3 queued; in the third, stream 4 is offered but lies
  // past the count of 2, so its packet is refused too.
  const Case cases[] = {
      {"count 0", {3}, 0, {3, 4}, 2, -1},
      {"chosen stream missing from the reply", {3, 12}, 2, {12, 3}, 1, 1},
      {"third entry beyond the count", {3, 9, 4}, 2, {4, 3}, 1, 1},
  };
  const std::vector<StreamRecord> records = {VideoRecord(3, kFormatA), VideoRecord(4, {})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStreamServer server;
    server.SetQueryScript(ServerScript().Send(BuildStreamReply(records)));
    std::vector<std::vector<uint8_t>> packets;
    for (uint16_t stream : c.packetStreams) {
      packets.push_back(BuildPacket(1, stream, FramePayload(1, 100)));
    }
    server.SetStartScript(StartScript(records, packets, 100, 20).Close());
    OwnedFilter filter(server.Port());
    Selection selection({});
    std::copy(c.chosen.begin(), c.chosen.end(), selection.numbers);

    // The server's connection thread and the receive thread both end once the server has
    // sent everything and closed the connection.
    const std::vector<DWORD> before = ProcessThreads();
    CaptureStdout();
    ASSERT_EQ(filter->StartStreams(selection.numbers, c.count), 0);
    // A thread that already ended before this snapshot is missing from the list, which does no
    // harm because the wait below is for threads to be gone.
    const std::vector<DWORD> started = ThreadsSince(before);
    EXPECT_TRUE(WaitUntil([&] { return NoneAlive(started); }, kThreadsEndMs));
    // Read after the threads have ended and before the filter is destroyed, so the refusals and
    // the closing of the socket are complete and no release line is mixed in.
    EXPECT_EQ(GetCapturedStdout(), Repeat("error stream num\n", c.refused) + "close socket\n");

    if (c.queuedForStream3 >= 0) {
      ASSERT_EQ(filter->SelectedCount(), 1);
      // No downstream is connected to the pin, so nothing takes the packet out of the ring and the
      // count stays put.
      EXPECT_EQ(filter->SelectedPin(0)->Ring().QueuedPackets(), c.queuedForStream3);
    } else {
      EXPECT_EQ(filter->SelectedCount(), 0);
    }
  }
}

// A record's stream number byte 0xC8 is offered and started as -56; its packets carry 200.
TEST(StreamSourceFilterStart, PacketsReachStreamsNumbered128To255) {
  const std::vector<StreamRecord> records = {VideoRecord(-56, {}), VideoRecord(-1, {}),
                                             VideoRecord(3, {})};
  // First -56 widened to 16 bits, which is no stream's; it is refused before the others arrive.
  const uint16_t numbers[] = {0xFFC8, 200, 255, 3};
  std::vector<std::vector<uint8_t>> packets;
  for (uint16_t number : numbers) packets.push_back(BuildPacket(1, number, FramePayload(1, 50)));
  CaptureStdout();
  StartedSource source(records, StartScript(records, packets, 100, 20).Close());
  // With no pins at all this returns true straight away; the later check that there are three
  // rings catches that case.
  const auto allQueued = [&] {
    for (int32_t i = 0; i < source.Filter()->SelectedCount(); ++i) {
      if (source.Pin(i)->Ring().QueuedPackets() == 0) return false;
    }
    return true;
  };
  const bool queued = WaitUntil(allQueued, kThreadsEndMs);
  std::vector<std::vector<std::vector<uint8_t>>> rings;
  for (int32_t i = 0; i < source.Filter()->SelectedCount(); ++i) {
    // The rings belong to the pins and go with the filter, so they are emptied into copies before
    // DestroyFilter.
    rings.push_back(DrainRing(source.Pin(i)->Ring()));
  }
  source.DestroyFilter();
  const std::string output = GetCapturedStdout();

  // The checks wait until the capture has been closed, since a failing ASSERT returns from the
  // test and would otherwise leave standard output captured for the tests that follow.
  ASSERT_EQ(source.StartResult(), 0);
  EXPECT_TRUE(queued);
  ASSERT_EQ(rings.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Index 0 is the refused packet, hence the shift by one: pins 0, 1 and 2 match the numbers
    // 200, 255 and 3.
    SCOPED_TRACE(numbers[i + 1]);
    EXPECT_EQ(rings[i], std::vector<std::vector<uint8_t>>{packets[i + 1]});
  }
  EXPECT_EQ(output,
            "error stream num\nrelease telvoro\nclose socket\n" + Repeat("delete stream\n", 3));
}

// The start exchange's one receive may take the first packets along with the reply; they are
// the start of the packet stream, whole or cut.
TEST(StreamSourceFilterStart, BytesThatCameWithTheStartReplyBeginThePacketStream) {
  const std::vector<StreamRecord> records = {VideoRecord(3, kFormatA), VideoRecord(4, {})};
  const std::vector<uint8_t> reply = BuildStreamReply(records);
  const std::vector<uint8_t> first3 = BuildPacket(1, 3, FramePayload(1, 300));
  const std::vector<uint8_t> first4 = BuildPacket(1, 4, FramePayload(2, 200));
  const std::vector<uint8_t> second3 = BuildPacket(2, 3, FramePayload(3, 300));
  const std::vector<uint8_t> second4 = BuildPacket(2, 4, FramePayload(4, 200));
  const auto cut = first3.begin() + 30;
  // Both rows carry the same four packets in the same order and differ only in where the stream is
  // split, so the expected rings are the same for both.
  const struct {
    const char* name;
    std::vector<uint8_t> withReply;
    std::vector<uint8_t> later;
  } cases[] = {
      {"three whole packets", Join({reply, first3, first4, second3}), second4},
      {"a packet cut after 30 bytes", Join({reply, std::vector<uint8_t>(first3.begin(), cut)}),
       Join({std::vector<uint8_t>(cut, first3.end()), first4, second3, second4})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    // The reply and the first packet bytes leave in a single send, and the pause keeps the
    // remainder from arriving with them.
    StartedSource source(records, ServerScript().Send(c.withReply).Pause(100).Send(c.later));
    const auto bothQueued = [&] {
      return source.Filter()->SelectedCount() == 2 && source.Pin(0)->Ring().QueuedPackets() == 2 &&
             source.Pin(1)->Ring().QueuedPackets() == 2;
    };
    // The result is not checked here: if a packet is missing, the comparison of the rings fails
    // and shows which one.
    WaitUntil(bothQueued, kThreadsEndMs);
    std::vector<std::vector<std::vector<uint8_t>>> rings;
    for (int32_t i = 0; i < source.Filter()->SelectedCount(); ++i) {
      rings.push_back(DrainRing(source.Pin(i)->Ring()));
    }
    source.DestroyFilter();
    GetCapturedStdout();

    ASSERT_EQ(source.StartResult(), 0);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0], (std::vector<std::vector<uint8_t>>{first3, second3}));
    EXPECT_EQ(rings[1], (std::vector<std::vector<uint8_t>>{first4, second4}));
  }
}

TEST(StreamSourceFilterStart, MalformedRecordKeepsEarlierPinsAndReleasesTheLock) {
  // Byte 80 is the start of the record for stream 5. That stream is not chosen, yet its broken
  // record still ends the start, so stream 4 behind it gets no pin.
  const std::vector<uint8_t> reply = BreakRecordAt(
      BuildStreamReply({VideoRecord(3, {}), VideoRecord(5, {}), VideoRecord(4, {})}), 4 + 76);
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send({0, 0, 0, 0}));
  server.SetStartScript(ServerScript().Send(reply));
  OwnedFilter filter(server.Port());

  EXPECT_EQ(filter->StartStreams(Selection({3, 4}).numbers, 2), -1);
  ASSERT_EQ(filter->SelectedCount(), 1);
  EXPECT_EQ(filter->SelectedPin(0)->StreamNumber(), 3);
  EXPECT_EQ(filter->PinCount(), 1);

  bool lockFree = false;
  // The attempt runs on a second thread because a lock that its owner may take again would let
  // this thread in even if StartStreams had left it held.
  std::thread other([&] {
    lockFree = filter->StateLock()->TryLock();
    if (lockFree) filter->StateLock()->Unlock();
  });
  // Joining before the flag is read is what makes the plain bool safe to share between the two
  // threads.
  other.join();
  EXPECT_TRUE(lockFree);

  // No receive thread was started, and the connection is closed with the filter.
  CaptureStdout();
  filter.Destroy();
  EXPECT_EQ(GetCapturedStdout(), "release telvoro\ndelete stream\n");
  // Two closes are expected: the query connection and the start connection.
  EXPECT_TRUE(server.WaitForClientCloses(2, kCloseWaitMs));
}

TEST(StreamSourceFilterStart, LackOfMemoryForAFormatBlockFailsWithTheEarlierPinsAttached) {
  ComApartment apartment;
  const std::vector<StreamRecord> records = {VideoRecord(3, kFormatA), VideoRecord(4, kFormatB)};
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send(BuildStreamReply(records)));
  server.SetStartScript(StartScript(records));
  OwnedFilter filter(server.Port());

  // The first pin's copy of its format block is the first task allocation of the start.
  TaskMemorySpy spy;
  ASSERT_EQ(spy.Register(), S_OK);
  spy.FailNextAllocations(1);
  const int32_t started = filter->StartStreams(Selection({3, 4}).numbers, 2);
  // Revoked before the first check, so that a failing ASSERT cannot leave the spy registered for
  // later tests.
  spy.Revoke();
  EXPECT_EQ(started, -1);
  // The pin whose copy failed stays attached and proposes its type with an empty format block,
  // while the start stops there and stream 4 gets no pin.
  ASSERT_EQ(filter->SelectedCount(), 1);
  EXPECT_EQ(filter->PinCount(), 1);
  MediaTypeRecord type;
  EXPECT_EQ(filter->SelectedPin(0)->ProposeMediaType(0, &type), S_OK);
  EXPECT_EQ(type.cbFormat, 0u);

  CaptureStdout();
  filter.Destroy();
  EXPECT_EQ(GetCapturedStdout(), "release telvoro\ndelete stream\n");
}

TEST(StreamSourceFilterStart, FailedStartExchangeLeavesTheConnectionForStopStreams) {
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send({0, 0, 0, 0}));
  server.SetStartScript(ServerScript().Send({0, 0, 1, 0}));
  OwnedFilter filter(server.Port());
  // Waiting for this close first means that a count of 2 further down can only be reached by the
  // start connection.
  ASSERT_TRUE(server.WaitForClientCloses(1, kCloseWaitMs));  // the query connection

  CaptureStdout();
  EXPECT_EQ(filter->StartStreams(Selection({3}).numbers, 1), -1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(filter->SelectedCount(), 0);
  // Expects the wait to run out: 200 ms pass without a second close, so the failed start has left
  // its connection open until StopStreams.
  EXPECT_FALSE(server.WaitForClientCloses(2, 200));

  EXPECT_EQ(filter->StopStreams(), 0);
  EXPECT_TRUE(server.WaitForClientCloses(2, kCloseWaitMs));
}

TEST(StreamSourceFilterStart, RefusesASecondStartAndCountsOutsideTheRange) {
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send({0, 0, 0, 0}));
  server.SetStartScript(StartScript({VideoRecord(3, {})}));
  OwnedFilter filter(server.Port());

  // Nine is one more than the eight slots. Both bad counts are turned down before anything is
  // sent, so the server has still seen just the query, and the filter can be started afterwards.
  EXPECT_EQ(filter->StartStreams(Selection({3}).numbers, 9), -1);
  EXPECT_EQ(filter->StartStreams(Selection({3}).numbers, -1), -1);
  EXPECT_EQ(server.Requests().size(), 1u);

  EXPECT_EQ(filter->StartStreams(Selection({3}).numbers, 1), 0);
  EXPECT_EQ(filter->StartStreams(Selection({3}).numbers, 1), -1);
  // Still the query and one start: the second start was refused without a request and left the
  // existing pin alone.
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(filter->SelectedCount(), 1);
  CaptureStdout();
  filter.Destroy();
  GetCapturedStdout();
}

TEST(StreamSourceFilterDestroy, EndsEveryThreadItStartedAlsoWithoutStopStreams) {
  ComApartment apartment;
  const std::vector<StreamRecord> records = {VideoRecord(3, {}), VideoRecord(4, {})};
  // Taken before the source exists, so the difference computed later contains the threads of the
  // server as well as those of the filter.
  const std::vector<DWORD> before = ProcessThreads();
  StartedSource source(records, StartScript(records));
  ASSERT_EQ(source.StartResult(), 0);
  Downstream first(source.Filter(), source.Pin(0));
  Downstream second(source.Filter(), source.Pin(1));
  ASSERT_EQ(first.ConnectResult(), S_OK);
  ASSERT_EQ(second.ConnectResult(), S_OK);
  ASSERT_EQ(source.Filter()->Pause(), S_OK);
  // Pause alone does not prove that the workers are running. Waiting until neither loop counts as
  // finished puts both of them in the thread list taken next.
  ASSERT_TRUE(
      WaitUntil([&] { return !source.Pin(0)->LoopFinished() && !source.Pin(1)->LoopFinished(); },
                kLoopStartMs));
  // The receive thread and both workers, besides the server's own threads.
  const std::vector<DWORD> started = ThreadsSince(before);
  EXPECT_GE(started.size(), 3u);

  // Both workers wait in their empty rings; nobody raised the stop flags or stopped the filter.
  first.Abandon();
  second.Abandon();
  CaptureStdout();
  const DWORD begin = GetTickCount();
  source.DestroyFilter();
  // The subtraction is unsigned, so the elapsed time comes out right even if the tick counter
  // wraps in between.
  EXPECT_LE(GetTickCount() - begin, kDestroyLimitMs);
  EXPECT_EQ(GetCapturedStdout(), "release telvoro\nclose socket\ndelete stream\ndelete stream\n");

  // The list also holds server threads, so the server has to stop before the check, which looks
  // once and does not wait.
  source.StopServer();
  EXPECT_TRUE(NoneAlive(started));
}

}  // namespace
