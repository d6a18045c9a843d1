/*
 * Exercises a source stream's worker thread, from single commands to whole Pause and Stop cycles.
 * The first tests send commands to an unconnected stream or check its media types; the
 * ConnectedStream tests join a filter to a fake graph and let samples flow from FillSample to a
 * fake input pin. What happened is read from the worker's log, the samples received downstream and
 * the events in the sink. The stream's script is read by the worker without a lock, so tests set
 * it before the thread starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"
#include "framework/ComRef.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/FakeEventSink.h"
#include "tests/test_support/FakeGraph.h"
#include "tests/test_support/FakeInputPin.h"

namespace {

// An upper limit for polling, not a delay: a wait ends as soon as its condition holds, so only a
// failing test spends the full five seconds.
constexpr DWORD kWaitMs = 5000;

using Log = std::vector<std::string>;

// A filter with one stream, which the filter owns.
struct OneStream {
  OneStream() {
    filter = PushSourceTestFilter::Make(&owner);
    HRESULT attached = E_FAIL;
    stream = new PushSourceTestStream(&attached, filter, L"out");
    EXPECT_EQ(attached, S_OK);
  }

  ComRef<IBaseFilter> owner;
  PushSourceTestFilter* filter = nullptr;
  PushSourceTestStream* stream = nullptr;
};

// The worker's answers, driven through the channel directly. The stream is not connected, so
// inside the buffer loop no sample can be had and the loop keeps retrying between commands.
TEST(SourceStreamWorker, AnswersEachCommandAsItsStateAllows) {
  struct Step {
    int32_t command;
    HRESULT answer;
  };
  // Until Init succeeds, Pause, Stop and Exit are refused with E_UNEXPECTED. Afterwards a second
  // Init and the bare 42 get E_NOTIMPL, and Stop is accepted although no loop is running. The
  // final Run enters the buffer loop, which the next table relies on.
  const Step beforeInit[] = {
      {WorkerCommand::Pause, E_UNEXPECTED}, {WorkerCommand::Stop, E_UNEXPECTED},
      {WorkerCommand::Exit, E_UNEXPECTED},  {WorkerCommand::Init, S_OK},
      {WorkerCommand::Init, E_NOTIMPL},     {42, E_NOTIMPL},
      {WorkerCommand::Stop, S_OK},          {WorkerCommand::Run, S_OK},
  };
  // Inside the loop Pause and Run are accepted without restarting it, so the log gains no second
  // "play" here. The others are refused and the loop carries on.
  const Step whileProcessing[] = {
      {WorkerCommand::Pause, S_OK},
      {WorkerCommand::Run, S_OK},
      {WorkerCommand::Init, E_UNEXPECTED},
      {WorkerCommand::Exit, E_UNEXPECTED},
      {42, E_UNEXPECTED},
  };
  // The first Stop leaves the loop, and the Pause after it enters a second one, which gives the
  // second "play" and "buffers" pair in the log. Exit is accepted only after that loop has been
  // stopped too.
  const Step afterProcessing[] = {
      {WorkerCommand::Stop, S_OK},
      {WorkerCommand::Pause, S_OK},
      {WorkerCommand::Stop, S_OK},
      {WorkerCommand::Exit, S_OK},
  };

  OneStream set;
  PushSourceTestStream* stream = set.stream;
  // SendCommand returns the worker's answer, so the thread must exist before the first command.
  ASSERT_TRUE(stream->StartThread());
  auto send = [stream](const Step& step) {
    SCOPED_TRACE(testing::Message() << "command " << step.command);
    EXPECT_EQ(stream->SendCommand(step.command), step.answer);
  };
  for (const Step& step : beforeInit) send(step);
  for (const Step& step : whileProcessing) {
    // Read before the command is sent. If it is 10, the wait below needs a count of at least 13,
    // which shows that the loop kept retrying.
    const int attempts = stream->obtainAttempts;
    send(step);
    EXPECT_TRUE(WaitUntil([&] { return stream->obtainAttempts > attempts + 2; }, kWaitMs))
        << "the loop stopped retrying";
  }
  for (const Step& step : afterProcessing) send(step);
  // Waits for the thread to finish, so that the closing "end" entry is in the log before it is
  // compared.
  stream->JoinThread();

  // FillSample is never reached, because no sample could be obtained to fill. The 00000001 in the
  // log is S_FALSE, the loop's result when a Stop ends it.
  EXPECT_EQ(stream->fillCalls, 0);
  EXPECT_EQ(stream->Log(),
            (Log{"start", "play", "buffers 00000001", "play", "buffers 00000001", "end"}));
}

TEST(SourceStreamWorker, FailedStartAnswersInitWithTheFailureAndEndsTheThread) {
  OneStream set;
  PushSourceTestStream* stream = set.stream;
  stream->workerStartResult = E_ACCESSDENIED;
  ASSERT_TRUE(stream->StartThread());
  EXPECT_EQ(stream->SendCommand(WorkerCommand::Init), E_ACCESSDENIED);
  // No Exit is sent: after a failed start the thread ends by itself, and it still logs "end".
  stream->JoinThread();
  EXPECT_EQ(stream->Log(), (Log{"start", "end"}));
}

TEST(SourceStreamActivation, UnconnectedPinStartsNoThread) {
  OneStream set;
  // Being unconnected is not an error, so both calls succeed without a worker and a filter with an
  // unused pin can still change state.
  EXPECT_EQ(set.stream->Activate(), S_OK);
  EXPECT_FALSE(set.stream->HasThread());
  EXPECT_EQ(set.stream->Deactivate(), S_OK);
  EXPECT_TRUE(set.stream->Log().empty());
}

TEST(SourceStreamMediaType, OffersOneTypeAndAcceptsOnlyThatOne) {
  OneStream set;
  struct Proposal {
    int position;
    HRESULT result;
  };
  // Past the last type the answer is VFW_S_NO_MORE_ITEMS, which is a success code, so callers must
  // compare with S_OK rather than use SUCCEEDED. The record is filled in only for position 0.
  for (const Proposal& p : {Proposal{-1, E_INVALIDARG}, Proposal{0, S_OK},
                            Proposal{1, VFW_S_NO_MORE_ITEMS}, Proposal{7, VFW_S_NO_MORE_ITEMS}}) {
    SCOPED_TRACE(testing::Message() << "position " << p.position);
    MediaTypeRecord proposed;
    EXPECT_EQ(set.stream->ProposeMediaType(p.position, &proposed), p.result);
    EXPECT_EQ(proposed.majortype == MEDIATYPE_Video, p.result == S_OK);
  }

  // Each case alters one property of the offered type. The sample size is the one difference that
  // is tolerated; subtype, format type, format length and format contents must all match.
  enum Change { kNone, kSampleSize, kSubtype, kFormatType, kFormatLength, kFormatBytes };
  struct Acceptance {
    Change change;
    HRESULT result;
  };
  const Acceptance cases[] = {
      {kNone, S_OK},         {kSampleSize, S_OK},     {kSubtype, E_FAIL},
      {kFormatType, E_FAIL}, {kFormatLength, E_FAIL}, {kFormatBytes, E_FAIL},
  };
  for (const Acceptance& c : cases) {
    SCOPED_TRACE(testing::Message() << "change " << c.change);
    AM_MEDIA_TYPE type;
    VIDEOINFOHEADER format;
    // Described afresh on every pass so that one change does not leak into the next. The type
    // refers to `format`, which is why a width of 33 instead of 32 there reaches the comparison.
    PushSourceTestStream::DescribeType(&type, &format);
    if (c.change == kSampleSize) type.lSampleSize = 1;
    if (c.change == kSubtype) type.subtype = MEDIASUBTYPE_RGB24;
    if (c.change == kFormatType) type.formattype = FORMAT_VideoInfo2;
    if (c.change == kFormatLength) type.cbFormat -= 4;
    if (c.change == kFormatBytes) format.bmiHeader.biWidth += 1;
    EXPECT_EQ(set.stream->AcceptsMediaType(&type), c.result);
  }
}

// An event sink that also notes how many end-of-stream calls the downstream pin had seen when
// each event arrived.
class OrderingEventSink : public FakeEventSink {
 public:
  explicit OrderingEventSink(FakeInputPin* downstream) : downstream(downstream) {}

  HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR param1, LONG_PTR param2) override {
    // Counted before the event is passed on, so the number shows whether the end of stream went
    // downstream ahead of the event.
    endOfStreamsBeforeEvent.push_back(downstream->EndOfStreamCount());
    return FakeEventSink::Notify(code, param1, param2);
  }

  std::vector<int> endOfStreamsBeforeEvent;  // written on the worker, read after it is joined

 private:
  // Holds no reference; the fixture declares the pin before the sink, so the pin's own reference
  // is dropped later.
  FakeInputPin* const downstream;
};

// One stream of a filter in a graph with an event sink, connected to a fake downstream pin
// that lets the output pin make a standard memory allocator of its own.
class ConnectedStream : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    filter = PushSourceTestFilter::Make(&owner);
    HRESULT attached = E_FAIL;
    stream = new PushSourceTestStream(&attached, filter, L"out");
    ASSERT_EQ(attached, S_OK);
    stream->fillDelayMs = 1;  // keeps the record of received samples small
    // The graph carries the event sink, so joining it gives the filter somewhere to send its
    // events.
    ASSERT_EQ(filter->JoinFilterGraph(graph.Get(), L"source"), S_OK);
    AM_MEDIA_TYPE type;
    VIDEOINFOHEADER format;
    PushSourceTestStream::DescribeType(&type, &format);
    ASSERT_EQ(stream->Connect(downstream.Get(), &type), S_OK);
  }

  // Stop comes first because it joins the worker, which may still be delivering through the
  // connection. Some tests end while paused and depend on this; for those that have already
  // stopped, a second Stop must also return S_OK. Both pins are then disconnected, since each
  // keeps its own side of the connection.
  void TearDown() override {
    EXPECT_EQ(filter->Stop(), S_OK);
    stream->Disconnect();
    downstream->Disconnect();
    filter->JoinFilterGraph(nullptr, nullptr);
  }

  // The log only grows, so waiting for a minimum length cannot miss an entry that came and went.
  bool LogReaches(size_t entries) {
    return WaitUntil([&] { return stream->Log().size() >= entries; }, kWaitMs);
  }

  // Declared first and therefore destroyed last, after the COM references below have been
  // released.
  ComApartment apartment;
  ComRef<FakeInputPin> downstream{new FakeInputPin};
  ComRef<OrderingEventSink> sink{new OrderingEventSink(downstream.Get())};
  ComRef<FakeGraph> graph{new FakeGraph(sink.Get())};
  ComRef<IBaseFilter> owner;
  PushSourceTestFilter* filter = nullptr;
  PushSourceTestStream* stream = nullptr;
};

TEST_F(ConnectedStream, PauseThenStopRunsTheWorkerThroughInitPauseStopExit) {
  ASSERT_EQ(filter->Pause(), S_OK);
  EXPECT_TRUE(stream->HasThread());
  // More than three samples may arrive before Stop, so the loop below checks all that were
  // received.
  EXPECT_TRUE(downstream->WaitForSamples(3, kWaitMs));
  ASSERT_EQ(filter->Stop(), S_OK);

  EXPECT_FALSE(stream->HasThread());
  EXPECT_EQ(stream->Log(), (Log{"start", "play", "buffers 00000001", "end"}));
  const std::vector<FakeInputPin::Sample> samples = downstream->Samples();
  ASSERT_GE(samples.size(), 3u);
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "sample " << i);
    // A frame is 32 x 32 pixels of 4 bytes, 4096 bytes in all.
    ASSERT_EQ(samples[i].bytes.size(), size_t{PushSourceTestStream::kFrameBytes});
    int32_t sequence = 0;
    std::memcpy(&sequence, samples[i].bytes.data(), sizeof sequence);
    // Numbering starts at 1, so sample 0 carries 1 in its first pixel. A lost, repeated or
    // reordered sample would break the sequence.
    EXPECT_EQ(sequence, static_cast<int32_t>(i + 1));
  }
  // Stopping is not the end of the stream: nothing is signalled downstream or to the graph.
  EXPECT_EQ(downstream->EndOfStreamCount(), 0);
  EXPECT_TRUE(sink->Events().empty());
}

TEST_F(ConnectedStream, StopJoinsTheWorkerAndTheNextPauseStartsANewOne) {
  ASSERT_EQ(filter->Pause(), S_OK);
  ASSERT_EQ(stream->WorkerThreadIds().size(), 1u);
  // Opened while the worker is alive. The handle keeps the thread object waitable after the thread
  // ends, whereas its id could by then be reused.
  const UniqueHandle first(OpenThread(SYNCHRONIZE, FALSE, stream->WorkerThreadIds()[0]));
  ASSERT_TRUE(first.IsValid());
  ASSERT_EQ(filter->Stop(), S_OK);
  // A timeout of 0 only asks whether the thread has already ended; one still running would give
  // WAIT_TIMEOUT.
  EXPECT_EQ(WaitForSingleObject(first.Get(), 0), WAIT_OBJECT_0) << "Stop returned before the join";

  // The fake pin keeps its samples from the first run, so the second run has to add two to this
  // count.
  const size_t delivered = downstream->SampleCount();
  ASSERT_EQ(filter->Pause(), S_OK);
  EXPECT_EQ(stream->WorkerThreadIds().size(), 2u);
  EXPECT_TRUE(downstream->WaitForSamples(delivered + 2, kWaitMs));
  ASSERT_EQ(filter->Stop(), S_OK);
  EXPECT_EQ(stream->Log(), (Log{"start", "play", "buffers 00000001", "end", "start", "play",
                                "buffers 00000001", "end"}));
}

TEST_F(ConnectedStream, ActivateWhilePausedSendsNothing) {
  ASSERT_EQ(filter->Pause(), S_OK);
  // Pause can return before the worker has logged "play", so the test waits for both entries
  // before comparing.
  ASSERT_TRUE(LogReaches(2));
  // S_FALSE reports that the pin is already active; the unchanged thread count and log show that
  // no second worker was started.
  EXPECT_EQ(stream->Activate(), S_FALSE);
  EXPECT_EQ(stream->WorkerThreadIds().size(), 1u);
  EXPECT_EQ(stream->Log(), (Log{"start", "play"}));
}

TEST_F(ConnectedStream, ExitWhileProcessingIsRefusedAndDeliveryGoesOn) {
  ASSERT_EQ(filter->Pause(), S_OK);
  ASSERT_TRUE(downstream->WaitForSamples(2, kWaitMs));
  // A worker in its loop must be stopped before it accepts Exit.
  EXPECT_EQ(stream->SendCommand(WorkerCommand::Exit), E_UNEXPECTED);
  // Taken after the refusal, so the samples awaited next show that delivery continued past it.
  const size_t delivered = downstream->SampleCount();
  EXPECT_TRUE(downstream->WaitForSamples(delivered + 3, kWaitMs));
  EXPECT_EQ(stream->Log(), (Log{"start", "play"}));
}

// A worker that fails to start has ended by the time Pause reports the failure, so nothing is
// left recorded and the pin can be activated again.
TEST_F(ConnectedStream, FailedWorkerStartFailsPauseAndLeavesNoThread) {
  stream->workerStartResult = E_ACCESSDENIED;
  EXPECT_EQ(filter->Pause(), E_ACCESSDENIED);
  EXPECT_FALSE(stream->HasThread());
  EXPECT_EQ(stream->Log(), (Log{"start", "end"}));

  stream->workerStartResult = S_OK;
  ASSERT_EQ(filter->Pause(), S_OK);
  EXPECT_TRUE(downstream->WaitForSamples(1, kWaitMs));
  ASSERT_EQ(filter->Stop(), S_OK);
  // Two entries from the failed start, then "start", "play", "buffers" and "end" from the good
  // run.
  EXPECT_EQ(stream->Log().size(), 6u);
}

// The top bit is set, so FAILED holds for it. The same value must turn up in the log entry and in
// the event's first parameter.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x80040999);

// How a buffer loop can end on its own, and what the downstream pin and the graph see.
struct LoopEnding {
  const char* name;
  std::vector<HRESULT> fillResults;  // then S_OK forever
  // What the fake pin answers for a received sample; anything but S_OK is expected to end the
  // loop.
  HRESULT receiveResult;
  size_t samples;       // received downstream
  int endOfStreams;     // sent downstream
  bool abortEvent;      // one EC_ERRORABORT carrying the fill failure
  const char* loopEnd;  // the log entry of the loop's result
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LoopEnding& ending, std::ostream* out) { *out << ending.name; }

// ConnectedStream already derives from testing::Test, so the parameter is added through
// WithParamInterface rather than TestWithParam.
class BufferLoopEnding : public ConnectedStream, public testing::WithParamInterface<LoopEnding> {};

TEST_P(BufferLoopEnding, EndsTheLoopAndTheWorkerStillAnswersStopAndExit) {
  const LoopEnding& ending = GetParam();
  stream->fillResults.assign(ending.fillResults.begin(), ending.fillResults.end());
  downstream->receiveResult = ending.receiveResult;
  ASSERT_EQ(filter->Pause(), S_OK);
  // The third entry is the loop's result. No "end" follows yet, because the worker stays alive
  // waiting for commands.
  ASSERT_TRUE(LogReaches(3)) << "the loop did not end";
  EXPECT_EQ(stream->Log(), (Log{"start", "play", ending.loopEnd}));

  // Returns only if the worker, though out of its loop, still answers the closing commands and
  // ends.
  ASSERT_EQ(filter->Stop(), S_OK);
  EXPECT_EQ(stream->Log(), (Log{"start", "play", ending.loopEnd, "end"}));
  EXPECT_EQ(downstream->SampleCount(), ending.samples);
  EXPECT_EQ(downstream->EndOfStreamCount(), ending.endOfStreams);
  const std::vector<FakeEventSink::Event> events = sink->Events();
  if (!ending.abortEvent) {
    EXPECT_TRUE(events.empty());
    return;
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  EXPECT_EQ(events[0].param1, kBroken);
  EXPECT_EQ(events[0].param2, 0);
  // A single event that saw one end of stream: downstream was told before the graph.
  EXPECT_EQ(sink->endOfStreamsBeforeEvent, std::vector<int>{1});
}

// In StreamEnds two samples go out before S_FALSE, giving one end of stream and a result of 0. In
// StreamBreaks one sample goes out, then the failure adds the abort event and becomes the loop's
// result. In the two downstream cases the first sample is received and counted, and its answer
// stops the loop with no end of stream; even a failed Receive leaves the result at 0. The case
// names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Endings, BufferLoopEnding,
    testing::Values(
        LoopEnding{"StreamEnds", {S_OK, S_OK, S_FALSE}, S_OK, 2, 1, false, "buffers 00000000"},
        LoopEnding{"StreamBreaks", {S_OK, kBroken}, S_OK, 1, 1, true, "buffers 80040999"},
        LoopEnding{"DownstreamDeclines", {}, S_FALSE, 1, 0, false, "buffers 00000000"},
        LoopEnding{"DownstreamFails", {}, VFW_E_WRONG_STATE, 1, 0, false, "buffers 00000000"}),
    [](const testing::TestParamInfo<LoopEnding>& info) { return std::string(info.param.name); });

}  // namespace
