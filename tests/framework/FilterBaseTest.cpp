/*
 * Drives the filter base through a small test filter and checks its state changes, clock, graph
 * membership and answers about itself. The state tests connect two of three pins to fake peers and
 * compare a log of calls as text, which fixes both their order and the state each pin saw. That
 * log has to be cleared once the starting state is reached, or the setup calls would count as
 * results. Elsewhere the reference counts of filter, clock, graph and sink show who holds whom.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ComRef.h"
#include "tests/framework/FakePeer.h"
#include "tests/framework/TestFilter.h"
#include "tests/framework/TestOutputPin.h"
#include "tests/test_support/FakeClock.h"
#include "tests/test_support/FakeEventSink.h"
#include "tests/test_support/FakeGraph.h"
#include "tests/test_support/TestMediaTypes.h"

namespace {

using Calls = std::vector<std::string>;

// A filter with three pins: 0 and 2 connected to fake peers, 1 without a peer (never called).
class FilterStateTest : public testing::Test {
 protected:
  void SetUp() override {
    MediaTypeRecord video;
    ASSERT_EQ(S_OK, FillVideoType(&video, MEDIASUBTYPE_RGB24, 24, 320, 240));
    // The connections below name no type, so each pin needs one of its own to offer first.
    for (int index = 0; index < 3; ++index) filter->AddPin(nullptr)->OfferType(video);
    ASSERT_EQ(S_OK, filter->TestPin(0)->Connect(first.pin->Pin(), nullptr));
    ASSERT_EQ(S_OK, filter->TestPin(2)->Connect(second.pin->Pin(), nullptr));
  }
  void TearDown() override {
    // Tests may end paused or running, and a DirectShow pin refuses to disconnect while its filter
    // is active, so the filter stops first.
    filter->Stop();
    for (int index : {0, 2}) filter->TestPin(index)->Disconnect();
    // Each end of a DirectShow connection is disconnected separately. A peer still holding the
    // filter's pin would keep the count below above one.
    first.pin->Disconnect();
    second.pin->Disconnect();
    EXPECT_EQ(1, filter->RefCount());
  }

  // Drives the filter into `state` and forgets the calls that took.
  void Enter(FILTER_STATE state) {
    // State_Stopped needs no call, so the filter must already be stopped when a test asks for it.
    if (state == State_Paused) {
      ASSERT_EQ(S_OK, filter->Pause());
    }
    if (state == State_Running) {
      // Start time 0 can be told from the 5 that Apply passes later.
      ASSERT_EQ(S_OK, filter->Run(0));
    }
    filter->calls.clear();
  }
  FILTER_STATE State() {
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(S_OK, filter->GetState(0, &state));
    return state;
  }

  ComRef<TestFilter> filter = TestFilter::Create();
  FakePeer first;
  FakePeer second;
};

enum class Change { Stop, Pause, Run };

// One row of the table: the filter is brought to one state, given one change, and must log these
// calls and end in the other state.
struct Transition {
  FILTER_STATE from;
  Change change;
  Calls calls;  // in order, with the state each pin saw
  FILTER_STATE to;
};

// Run passes 5, the number that ends the RunFrom entries in the table and the start time expected
// after a Run row.
HRESULT Apply(TestFilter* filter, Change change) {
  switch (change) {
    case Change::Stop:
      return filter->Stop();
    case Change::Pause:
      return filter->Pause();
    case Change::Run:
      return filter->Run(5);
  }
  return E_UNEXPECTED;
}

TEST_F(FilterStateTest, EveryTransitionCallsExactlyTheConnectedPinsBeforeTheStateChanges) {
  // Run from stopped goes through Pause, so the pins see Stopped while they activate and Paused
  // while they are set running: the state moves only after the pins of that step were called. A
  // row with just "Pause" shows the filter's Pause entered without any pin being activated again.
  const Transition table[] = {
      {State_Stopped, Change::Stop, {}, State_Stopped},
      {State_Stopped,
       Change::Pause,
       {"Pause", "Activate 0 Stopped", "Activate 2 Stopped"},
       State_Paused},
      {State_Stopped,
       Change::Run,
       {"Pause", "Activate 0 Stopped", "Activate 2 Stopped", "RunFrom 0 Paused 5",
        "RunFrom 2 Paused 5"},
       State_Running},
      {State_Paused, Change::Stop, {"Deactivate 0 Paused", "Deactivate 2 Paused"}, State_Stopped},
      {State_Paused, Change::Pause, {"Pause"}, State_Paused},
      {State_Paused, Change::Run, {"RunFrom 0 Paused 5", "RunFrom 2 Paused 5"}, State_Running},
      {State_Running,
       Change::Stop,
       {"Deactivate 0 Running", "Deactivate 2 Running"},
       State_Stopped},
      {State_Running, Change::Pause, {"Pause"}, State_Paused},
      {State_Running, Change::Run, {}, State_Running},
  };
  for (const Transition& row : table) {
    SCOPED_TRACE(testing::Message() << "from " << row.from << " change " << int(row.change));
    // Without this, the 5 set by the third row would still stand in the fourth, which stops from
    // paused and expects 0.
    ASSERT_EQ(S_OK, filter->Run(0));  // startTime 0 before every row
    filter->Stop();
    Enter(row.from);
    EXPECT_EQ(S_OK, Apply(filter.Get(), row.change));
    EXPECT_EQ(row.calls, filter->calls);
    EXPECT_EQ(row.to, State());
    // Running a filter that already runs calls no pin but still replaces the start time, so the
    // last row expects 5 as well.
    EXPECT_EQ(row.change == Change::Run ? 5 : 0, filter->StartTime());
    // Active exactly while not stopped: the pins committed and decommitted their allocators.
    EXPECT_EQ(row.to != State_Stopped, first.allocator->committed);
  }
}

TEST_F(FilterStateTest, StopCallsEveryPinAndReportsTheFirstFailure) {
  Enter(State_Running);
  // Two different codes tell the first failure from the last. The failure at pin 0 must not keep
  // pin 2 from being deactivated, nor the filter from ending stopped.
  filter->TestPin(0)->deactivateResult = E_ABORT;
  filter->TestPin(2)->deactivateResult = E_OUTOFMEMORY;
  EXPECT_EQ(E_ABORT, filter->Stop());
  EXPECT_EQ((Calls{"Deactivate 0 Running", "Deactivate 2 Running"}), filter->calls);
  EXPECT_EQ(State_Stopped, State());
}

TEST_F(FilterStateTest, PauseStopsAtTheFirstPinThatCannotActivate) {
  // The later pin fails, so the first is already active when Pause gives up.
  filter->TestPin(2)->activateResult = E_OUTOFMEMORY;
  EXPECT_EQ(E_OUTOFMEMORY, filter->Pause());
  EXPECT_EQ((Calls{"Pause", "Activate 0 Stopped", "Activate 2 Stopped"}), filter->calls);
  EXPECT_EQ(State_Stopped, State());
  EXPECT_TRUE(first.allocator->committed);  // the first pin stays active

  // Run meets the same failure through Pause and runs no pin.
  filter->calls.clear();
  EXPECT_EQ(E_OUTOFMEMORY, filter->Run(7));
  // The start time is stored before the pins are tried, so it is 7 although Run failed.
  EXPECT_EQ(7, filter->StartTime());
  EXPECT_EQ(State_Stopped, State());
}

TEST_F(FilterStateTest, RunStopsAtTheFirstPinThatCannotRunAndStaysPaused) {
  filter->TestPin(0)->runFromResult = E_FAIL;
  // By now Pause has succeeded, so both pins are active. The failure at pin 0 leaves pin 2 without
  // its RunFrom and does not take the filter back to stopped.
  EXPECT_EQ(E_FAIL, filter->Run(5));
  EXPECT_EQ((Calls{"Pause", "Activate 0 Stopped", "Activate 2 Stopped", "RunFrom 0 Paused 5"}),
            filter->calls);
  EXPECT_EQ(State_Paused, State());
}

TEST(FilterBaseTest, SetSyncSourceTakesTheNewClockBeforeDroppingTheOld) {
  ComRef<TestFilter> filter = TestFilter::Create();
  ComRef<FakeClock> clock(new FakeClock());
  ASSERT_EQ(S_OK, filter->SetSyncSource(clock.Get()));
  EXPECT_EQ(2, clock->RefCount());

  // Setting the same clock again takes the new reference before it drops the old one, so the
  // count never falls below what the filter holds.
  clock->countHistory.clear();
  ASSERT_EQ(S_OK, filter->SetSyncSource(clock.Get()));
  // The test and the filter hold 2; the new reference makes 3 and dropping the old one makes 2
  // again. The other order would record 1, then 2.
  EXPECT_EQ((std::vector<LONG>{3, 2}), clock->countHistory);

  ComRef<IReferenceClock> current;
  ASSERT_EQ(S_OK, filter->GetSyncSource(current.Put()));
  EXPECT_EQ(static_cast<IReferenceClock*>(clock.Get()), current.Get());
  // The clock is handed out with a reference of its own, on top of the test's and the filter's,
  // which the caller has to release.
  EXPECT_EQ(3, clock->RefCount());
  current.Reset();

  ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
  EXPECT_EQ(1, clock->RefCount());
  // Having no clock is not an error here: the call succeeds with a null pointer.
  ASSERT_EQ(S_OK, filter->GetSyncSource(current.Put()));
  EXPECT_EQ(nullptr, current.Get());

  // Destruction gives back a clock still held.
  filter->SetSyncSource(clock.Get());
  filter.Reset();
  EXPECT_EQ(1, clock->RefCount());
}

TEST(FilterBaseTest, StreamTimeIsClockTimeLessTheStartTime) {
  ComRef<TestFilter> filter = TestFilter::Create();
  REFERENCE_TIME time = -1;
  EXPECT_EQ(VFW_E_NO_CLOCK, filter->CurrentStreamTime(&time));

  ComRef<FakeClock> clock(new FakeClock());
  clock->now = 1000;
  filter->SetSyncSource(clock.Get());
  ASSERT_EQ(S_OK, filter->Run(300));
  EXPECT_EQ(S_OK, filter->CurrentStreamTime(&time));
  // The clock reads 1000 and the run started at 300, which leaves 700.
  EXPECT_EQ(700, time);

  clock->getTimeResult = S_FALSE;  // any success code counts as a reading
  EXPECT_EQ(S_OK, filter->CurrentStreamTime(&time));
  EXPECT_EQ(700, time);
  clock->getTimeResult = E_UNEXPECTED;
  // A failure from the clock is passed on as it is.
  EXPECT_EQ(E_UNEXPECTED, filter->CurrentStreamTime(&time));
  filter->Stop();
}

TEST(FilterBaseTest, JoiningAGraphKeepsItsNameAndEventSinkWithoutCountingThem) {
  ComRef<TestFilter> filter = TestFilter::Create();
  ComRef<FakeEventSink> sink(new FakeEventSink());
  ComRef<FakeGraph> graph(new FakeGraph(sink.Get()));
  // The name field of FILTER_INFO holds 128 wide characters, so 200 letters come back as 127 and
  // the terminator.
  const std::wstring longName(200, L'n');
  ASSERT_EQ(S_OK, filter->JoinFilterGraph(graph.Get(), longName.c_str()));
  // The graph owns its filters in DirectShow, so a counted pointer back to it would make a cycle
  // that keeps both alive.
  EXPECT_EQ(1, graph->RefCount());
  EXPECT_EQ(2, sink->RefCount());  // the test's and the graph's
  EXPECT_EQ(static_cast<IMediaEventSink*>(sink.Get()), filter->EventSink());

  FILTER_INFO info = {};
  ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
  EXPECT_EQ(longName.substr(0, 127), info.achName);
  EXPECT_EQ(static_cast<IFilterGraph*>(graph.Get()), info.pGraph);
  EXPECT_EQ(2, graph->RefCount());
  // QueryFilterInfo, unlike joining, does add a reference on the graph, and the caller has to give
  // it back.
  info.pGraph->Release();

  // Leaving clears both.
  ASSERT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
  ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
  EXPECT_STREQ(L"", info.achName);
  EXPECT_EQ(nullptr, info.pGraph);
  EXPECT_EQ(E_NOTIMPL, filter->NotifyGraph(EC_ERRORABORT, 0, 0));
}

TEST(FilterBaseTest, NotifyGraphPassesEventsAndNamesTheFilterOnCompletion) {
  ComRef<TestFilter> filter = TestFilter::Create();
  ComRef<FakeEventSink> sink(new FakeEventSink());
  ComRef<FakeGraph> graph(new FakeGraph(sink.Get()));
  filter->JoinFilterGraph(graph.Get(), L"Source");

  // S_FALSE cannot be mistaken for a plain S_OK, so it shows that the sink's own result is
  // returned.
  sink->notifyResult = S_FALSE;
  EXPECT_EQ(S_FALSE, filter->NotifyGraph(EC_ERRORABORT, E_FAIL, 7));
  EXPECT_EQ(S_FALSE, filter->NotifyGraph(EC_COMPLETE, S_OK, 7));
  const auto events = sink->Events();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(EC_ERRORABORT, events[0].code);
  EXPECT_EQ(E_FAIL, events[0].param1);
  EXPECT_EQ(7, events[0].param2);
  EXPECT_EQ(EC_COMPLETE, events[1].code);
  // The 7 passed in is gone: on completion the filter puts its own IBaseFilter pointer there,
  // while the abort event above kept its 7.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter.Get())), events[1].param2);

  // A graph without an event sink leaves the filter with none.
  ComRef<FakeGraph> bare(new FakeGraph(nullptr));
  // Joined straight from the first graph, without leaving it, so the earlier sink must be replaced
  // by none and not linger.
  filter->JoinFilterGraph(bare.Get(), L"Source");
  EXPECT_EQ(nullptr, filter->EventSink());
  EXPECT_EQ(E_NOTIMPL, filter->NotifyGraph(EC_COMPLETE, 0, 0));
  // The filter outlives this graph at the end of the scope and holds it uncounted, so it has to
  // leave first.
  filter->JoinFilterGraph(nullptr, nullptr);
}

TEST(FilterBaseTest, AnswersAboutItself) {
  ComRef<TestFilter> filter = TestFilter::Create();
  IBaseFilter* const base = filter.Get();

  // IBaseFilter, IMediaFilter and IPersist are one interface; every lookup counts on the filter.
  for (REFIID iid : {IID_IBaseFilter, IID_IMediaFilter, IID_IPersist}) {
    ComRef<IUnknown> found;
    ASSERT_EQ(S_OK, base->QueryInterface(iid, found.PutVoid()));
    EXPECT_EQ(static_cast<IUnknown*>(base), found.Get());
    EXPECT_EQ(2, filter->RefCount());
  }
  ComRef<IAMovieSetup> setup;
  ASSERT_EQ(S_OK, base->QueryInterface(IID_IAMovieSetup, setup.PutVoid()));
  EXPECT_EQ(S_FALSE, setup->Register());
  EXPECT_EQ(S_FALSE, setup->Unregister());
  ComRef<IUnknown> fromBase;
  ComRef<IUnknown> fromSetup;
  ASSERT_EQ(S_OK, base->QueryInterface(IID_IUnknown, fromBase.PutVoid()));
  ASSERT_EQ(S_OK, setup->QueryInterface(IID_IUnknown, fromSetup.PutVoid()));
  // COM requires the same IUnknown pointer from every interface of an object, since clients
  // compare it to tell whether two pointers mean the same object.
  EXPECT_EQ(fromBase.Get(), fromSetup.Get());
  EXPECT_EQ(filter->OwnUnknown(), fromBase.Get());

  // Starts non-null so that the failed lookup is seen to clear it.
  void* none = base;
  EXPECT_EQ(E_NOINTERFACE, base->QueryInterface(IID_IPin, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, base->QueryInterface(IID_IBaseFilter, nullptr));

  CLSID id = {};
  EXPECT_EQ(S_OK, base->GetClassID(&id));
  EXPECT_TRUE(IsEqualCLSID(TestFilter::kClassId, id));
  LPWSTR vendor = nullptr;
  EXPECT_EQ(E_NOTIMPL, base->QueryVendorInfo(&vendor));
  FILTER_INFO info = {};
  ASSERT_EQ(S_OK, base->QueryFilterInfo(&info));
  EXPECT_STREQ(L"", info.achName);
  EXPECT_EQ(nullptr, info.pGraph);
}

TEST(FilterBaseTest, NullOutPointersAreRefused) {
  ComRef<TestFilter> filter = TestFilter::Create();
  EXPECT_EQ(E_POINTER, filter->GetClassID(nullptr));
  EXPECT_EQ(E_POINTER, filter->GetState(0, nullptr));
  EXPECT_EQ(E_POINTER, filter->GetSyncSource(nullptr));
  EXPECT_EQ(E_POINTER, filter->EnumPins(nullptr));
  EXPECT_EQ(E_POINTER, filter->QueryFilterInfo(nullptr));
  // Refused calls may leave nothing held; an enumerator left behind by EnumPins would show here as
  // a second reference.
  EXPECT_EQ(1, filter->RefCount());
}

}  // namespace
