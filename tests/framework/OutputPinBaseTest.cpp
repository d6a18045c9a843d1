/*
 * Tests how an output pin picks an allocator, connects, streams and lets go again, with a fake
 * downstream pin whose answers each test sets. Connecting checks the peer, then tries allocators
 * in turn until one can be sized and is accepted downstream. Streaming calls go through that
 * allocator and the peer's IMemInputPin. The fakes record what they receive and count their
 * references, and the shared teardown uses those counts to find any reference left over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "framework/ComRef.h"
#include "tests/framework/FakePeer.h"
#include "tests/framework/TestFilter.h"
#include "tests/framework/TestOutputPin.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/TestMediaTypes.h"

namespace {

// ALLOCATOR_PROPERTIES is a plain C structure without operator==, so its four fields are compared
// one by one.
bool SameProperties(const ALLOCATOR_PROPERTIES& a, const ALLOCATOR_PROPERTIES& b) {
  return a.cBuffers == b.cBuffers && a.cbBuffer == b.cbBuffer && a.cbAlign == b.cbAlign &&
         a.cbPrefix == b.cbPrefix;
}

// Our pin offers RGB24 video and wants one buffer of 4096 bytes; the fake downstream offers a
// FakeAllocator of its own. The apartment lets the pin create the standard memory allocator.
class OutputPinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, FillVideoType(&rgb24, MEDIASUBTYPE_RGB24, 24, 320, 240));
    pin = filter->AddPin(L"video");
    pin->OfferType(rgb24);
  }
  // Each end of a connection holds its own references, so both are disconnected before the counts
  // are read. This runs after every test, so a test that makes a fake fail a teardown call must
  // undo that first.
  void TearDown() override {
    filter->Stop();
    pin->Disconnect();
    downstream()->Disconnect();
    EXPECT_EQ(1, filter->RefCount());
    EXPECT_EQ(1, downstream()->RefCount());
    EXPECT_EQ(2, peer.allocator->RefCount()) << "the test's and the fake pin's only";
  }

  FakeInputPin* downstream() { return peer.pin.Get(); }
  IMemAllocator* fakeAllocator() { return peer.allocator.Get(); }
  // Only takes the connection down, on both ends, so that the next Connect starts afresh; it does
  // not connect anything itself.
  void Reconnect() {
    pin->Disconnect();
    downstream()->Disconnect();
  }

  // Declared first and so destroyed last, after the filter and the peer have let go of their COM
  // objects.
  ComApartment apartment;
  ComRef<TestFilter> filter = TestFilter::Create();
  TestOutputPin* pin = nullptr;
  FakePeer peer;
  MediaTypeRecord rgb24;
};

TEST_F(OutputPinTest, TheDownstreamAllocatorComesFirstAndOursReplacesItWhenItFails) {
  enum class Chosen { Downstream, Ours, None };
  struct Row {
    const char* what;
    HRESULT getAllocator;
    long granted;  // by the downstream allocator; -1 grants what is asked
    HRESULT sizeBuffers;
    HRESULT notify;
    HRESULT result;
    Chosen chosen;
    size_t sized;  // allocators SizeBuffers was given
  };
  // The sized column shows how far the search went. A grant of 100 bytes is less than the 4096
  // wanted, so the downstream allocator is sized, found too small and followed by ours, which
  // makes 2. When the downstream pin has none to offer, only ours is sized, which makes 1.
  const Row table[] = {
      {"downstream serves", S_OK, -1, S_OK, S_OK, S_OK, Chosen::Downstream, 1},
      {"downstream has none", VFW_E_NO_ALLOCATOR, -1, S_OK, S_OK, S_OK, Chosen::Ours, 1},
      {"downstream grants too little", S_OK, 100, S_OK, S_OK, S_OK, Chosen::Ours, 2},
      {"no allocator can be sized", S_OK, -1, VFW_E_SIZENOTSET, S_OK, VFW_E_SIZENOTSET,
       Chosen::None, 2},
      {"downstream takes no allocator", S_OK, -1, S_OK, E_ABORT, E_ABORT, Chosen::None, 2},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    downstream()->getAllocatorResult = row.getAllocator;
    peer.allocator->grantedBufferSize = row.granted;
    pin->sizeBuffersFailure = row.sizeBuffers;
    downstream()->notifyAllocatorResult = row.notify;
    // The pins are reused from row to row, so the records of the previous connection have to go
    // before the next one.
    downstream()->notifiedAllocators.clear();
    downstream()->notifiedReadOnly.clear();
    pin->sizedAllocators.clear();

    EXPECT_EQ(row.result, pin->Connect(downstream(), &rgb24));
    EXPECT_EQ(row.sized, pin->sizedAllocators.size());
    IMemAllocator* const chosen = pin->CurrentAllocator();
    for (BOOL readOnly : downstream()->notifiedReadOnly) EXPECT_FALSE(readOnly);
    switch (row.chosen) {
      case Chosen::Downstream:
        EXPECT_EQ(fakeAllocator(), chosen);
        EXPECT_EQ(std::vector<IMemAllocator*>{chosen}, downstream()->notifiedAllocators);
        break;
      case Chosen::Ours: {
        ASSERT_NE(nullptr, chosen);
        EXPECT_NE(fakeAllocator(), chosen);
        // Only the last notification counts here, as it names the allocator the connection ended
        // up with.
        EXPECT_EQ(chosen, downstream()->notifiedAllocators.back());
        EXPECT_EQ(chosen, pin->sizedAllocators.back());
        ALLOCATOR_PROPERTIES properties = {};
        ASSERT_EQ(S_OK, chosen->GetProperties(&properties));
        EXPECT_EQ(4096, properties.cbBuffer);
        EXPECT_EQ(2, peer.allocator->RefCount());  // the refused one was given back
        break;
      }
      case Chosen::None:
        // When no allocator can be agreed on, Connect undoes everything it had set up, leaving
        // neither a peer nor a reference behind.
        EXPECT_EQ(nullptr, chosen);
        EXPECT_EQ(nullptr, pin->CurrentInputPin());
        EXPECT_FALSE(pin->IsConnected());
        EXPECT_EQ(2, peer.allocator->RefCount());
        break;
    }
    Reconnect();
  }
}

// A pin that prefers an allocator of its own offers it first, and the downstream pin's is not
// even asked for when that one is taken; one that cannot serve gives way to the usual order.
TEST_F(OutputPinTest, APreferredAllocatorComesBeforeTheDownstreamOne) {
  ComRef<IMemAllocator> preferred;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IMemAllocator, preferred.PutVoid()));
  pin->preferredAllocator = preferred.Get();
  downstream()->getAllocatorResult = S_OK;

  ASSERT_EQ(S_OK, pin->Connect(downstream(), &rgb24));
  EXPECT_EQ(preferred.Get(), pin->CurrentAllocator());
  EXPECT_EQ(0, downstream()->getAllocatorCalls);
  EXPECT_EQ(std::vector<IMemAllocator*>{preferred.Get()}, downstream()->notifiedAllocators);
  Reconnect();

  // Now every SizeBuffers call fails, so the pin goes through all its candidates, and the recorded
  // list shows the order in which it tried them.
  pin->sizeBuffersFailure = VFW_E_SIZENOTSET;
  pin->sizedAllocators.clear();
  EXPECT_EQ(VFW_E_SIZENOTSET, pin->Connect(downstream(), &rgb24));
  ASSERT_EQ(3u, pin->sizedAllocators.size()) << "preferred, downstream's, standard";
  EXPECT_EQ(preferred.Get(), pin->sizedAllocators[0]);
  EXPECT_EQ(fakeAllocator(), pin->sizedAllocators[1]);
  // The local reference ends with the test body, before TearDown runs, so the pin must not go on
  // naming that allocator.
  pin->preferredAllocator = nullptr;
}

TEST_F(OutputPinTest, TheRequestCarriesTheDownstreamRequirements) {
  struct Row {
    HRESULT answer;
    ALLOCATOR_PROPERTIES requirements;
    ALLOCATOR_PROPERTIES request;
  };
  // The fields are buffer count, buffer size, alignment and prefix. An alignment of 0 becomes 1,
  // while one that is already set, such as 8, is kept. After a failed answer the request starts
  // from zeros with an alignment of 1.
  const Row table[] = {
      {E_NOTIMPL, {7, 7, 7, 7}, {0, 0, 1, 0}},  // failed, wrote nothing
      {S_OK, {3, 1000, 0, 16}, {3, 1000, 1, 16}},
      {S_OK, {2, 500, 8, 0}, {2, 500, 8, 0}},
  };
  for (const Row& row : table) {
    downstream()->requirementsResult = row.answer;
    downstream()->requirements = row.requirements;
    pin->sizeRequests.clear();
    ASSERT_EQ(S_OK, pin->Connect(downstream(), &rgb24));
    ASSERT_EQ(1u, pin->sizeRequests.size());
    EXPECT_TRUE(SameProperties(row.request, pin->sizeRequests[0]))
        << "requirements answered " << row.answer;
    Reconnect();
  }

  // The second allocator gets the request as the first SizeBuffers left it.
  downstream()->requirementsResult = E_NOTIMPL;
  peer.allocator->grantedBufferSize = 100;
  pin->sizeRequests.clear();
  ASSERT_EQ(S_OK, pin->Connect(downstream(), &rgb24));
  ASSERT_EQ(2u, pin->sizeRequests.size());
  // The first request was {0, 0, 1, 0}. SizeBuffers filled in one buffer of 4096 bytes, and
  // because the same structure is passed on, the second allocator sees those values.
  EXPECT_TRUE(SameProperties({1, 4096, 1, 0}, pin->sizeRequests[1]));
}

TEST_F(OutputPinTest, ThePeerMustBeAnInputPinWithMemInput) {
  downstream()->exposeMemInputPin = false;
  EXPECT_EQ(E_NOINTERFACE, pin->Connect(downstream(), &rgb24));
  EXPECT_EQ(nullptr, pin->CurrentInputPin());
  EXPECT_FALSE(pin->IsConnected());

  downstream()->exposeMemInputPin = true;
  downstream()->direction = PINDIR_OUTPUT;
  // Reset so that the zero below speaks for the second attempt only: the direction is checked
  // before IMemInputPin is asked for.
  downstream()->memInputQueries = 0;
  EXPECT_EQ(VFW_E_INVALID_DIRECTION, pin->Connect(downstream(), &rgb24));
  EXPECT_EQ(0, downstream()->memInputQueries);
  // This list was not cleared in between, so it covers both attempts: the peer is asked to receive
  // a connection only after both checks have passed.
  EXPECT_TRUE(downstream()->receiveConnectionTypes.empty());
}

TEST_F(OutputPinTest, DisconnectDecommitsAndGivesBackEverything) {
  ASSERT_EQ(S_OK, pin->Connect(downstream(), &rgb24));
  ASSERT_EQ(S_OK, filter->Pause());
  EXPECT_TRUE(peer.allocator->committed);
  ASSERT_EQ(S_OK, filter->Stop());
  EXPECT_FALSE(peer.allocator->committed);
  EXPECT_EQ(4, peer.allocator->RefCount());  // the test's, the fake pin's twice, ours

  // A teardown that cannot decommit keeps the connection.
  peer.allocator->decommitResult = E_ABORT;
  // The allocator is already decommitted by Stop, but Disconnect decommits it once more, so the
  // refusal surfaces here and the peer and the allocator both stay in place.
  EXPECT_EQ(E_ABORT, pin->Disconnect());
  EXPECT_TRUE(pin->IsConnected());
  EXPECT_EQ(fakeAllocator(), pin->CurrentAllocator());

  peer.allocator->decommitResult = S_OK;
  const int decommits = peer.allocator->decommitCalls;
  EXPECT_EQ(S_OK, pin->Disconnect());
  EXPECT_EQ(decommits + 1, peer.allocator->decommitCalls);
  EXPECT_EQ(nullptr, pin->CurrentAllocator());
  EXPECT_EQ(nullptr, pin->CurrentInputPin());
  EXPECT_EQ(nullptr, pin->CurrentPeer());
  // Only our reference is gone. The fake pin keeps its second one, taken when it was notified,
  // until its own Disconnect.
  EXPECT_EQ(3, peer.allocator->RefCount());
  EXPECT_EQ(1, downstream()->RefCount());
}

TEST_F(OutputPinTest, AnUnconnectedPinRefusesEveryDataOperation) {
  IMediaSample* sample = nullptr;
  struct Row {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
  };
  // The code depends on what is missing: the allocator for activation, the peer for anything sent
  // downstream. The last three rows come in through IPin, where an output pin takes no stream
  // calls; they fail when connected too.
  const Row table[] = {
      {"Activate", [&] { return pin->Activate(); }, VFW_E_NO_ALLOCATOR},
      {"Deactivate", [&] { return pin->Deactivate(); }, VFW_E_NO_ALLOCATOR},
      {"ObtainSample", [&] { return pin->ObtainSample(&sample, nullptr, nullptr, 0); },
       E_NOINTERFACE},
      {"DeliverSample", [&] { return pin->DeliverSample(nullptr); }, VFW_E_NOT_CONNECTED},
      {"SendEndOfStream", [&] { return pin->SendEndOfStream(); }, VFW_E_NOT_CONNECTED},
      {"SendBeginFlush", [&] { return pin->SendBeginFlush(); }, VFW_E_NOT_CONNECTED},
      {"SendEndFlush", [&] { return pin->SendEndFlush(); }, VFW_E_NOT_CONNECTED},
      {"SendNewSegment", [&] { return pin->SendNewSegment(0, 10, 1.0); }, VFW_E_NOT_CONNECTED},
      {"EndOfStream", [&] { return pin->Pin()->EndOfStream(); }, E_UNEXPECTED},
      {"BeginFlush", [&] { return pin->Pin()->BeginFlush(); }, E_UNEXPECTED},
      {"EndFlush", [&] { return pin->Pin()->EndFlush(); }, E_UNEXPECTED},
  };
  for (const Row& row : table) EXPECT_EQ(row.result, row.call()) << row.what;
  EXPECT_EQ(nullptr, sample);
}

TEST_F(OutputPinTest, AConnectedPinPassesCallsOnUnchanged) {
  ASSERT_EQ(S_OK, pin->Connect(downstream(), &rgb24));
  // Called on the pin directly, without pausing the filter, so the test has to call Deactivate
  // itself at the end.
  ASSERT_EQ(S_OK, pin->Activate());
  peer.allocator->getBufferResult = VFW_E_TIMEOUT;
  IMediaSample* sample = nullptr;
  REFERENCE_TIME start = 1;
  REFERENCE_TIME stop = 2;
  EXPECT_EQ(VFW_E_TIMEOUT, pin->ObtainSample(&sample, &start, &stop, AM_GBF_NOTASYNCPOINT));
  // Compares addresses, not values: the caller's own pointers must reach GetBuffer.
  EXPECT_EQ(&start, peer.allocator->lastStart);
  EXPECT_EQ(&stop, peer.allocator->lastStop);
  EXPECT_EQ(static_cast<DWORD>(AM_GBF_NOTASYNCPOINT), peer.allocator->lastFlags);

  // S_FALSE is a success code but not S_OK, so it shows that the peer's answer comes back as it
  // was given.
  downstream()->endOfStreamResult = S_FALSE;
  EXPECT_EQ(S_FALSE, pin->SendEndOfStream());
  EXPECT_EQ(S_OK, pin->SendBeginFlush());
  EXPECT_EQ(S_OK, pin->SendEndFlush());
  EXPECT_EQ(S_OK, pin->SendNewSegment(0, 10, 1.0));
  EXPECT_EQ(1, downstream()->EndOfStreamCount());
  EXPECT_EQ(1, downstream()->BeginFlushCount());
  EXPECT_EQ(1, downstream()->EndFlushCount());
  EXPECT_EQ(E_UNEXPECTED, pin->Pin()->EndOfStream());
  EXPECT_EQ(S_OK, pin->Deactivate());
  EXPECT_FALSE(peer.allocator->committed);
}

TEST_F(OutputPinTest, SamplesFromOurAllocatorReachTheDownstreamPinIntact) {
  // Without a downstream allocator the pin falls back to the standard one, so this test runs on
  // real buffers, which Pause commits.
  downstream()->getAllocatorResult = VFW_E_NO_ALLOCATOR;
  ASSERT_EQ(S_OK, pin->Connect(downstream(), &rgb24));
  ASSERT_EQ(S_OK, filter->Pause());

  const char payload[] = "one packet of payload";
  ComRef<IMediaSample> sample;
  ASSERT_EQ(S_OK, pin->ObtainSample(sample.Put(), nullptr, nullptr, 0));
  BYTE* data = nullptr;
  ASSERT_EQ(S_OK, sample->GetPointer(&data));
  std::memcpy(data, payload, sizeof(payload));
  // The length includes the terminating zero, 22 bytes in all. It is this length, not the buffer's
  // 4096 bytes, that decides how much the downstream pin sees as data.
  ASSERT_EQ(S_OK, sample->SetActualDataLength(sizeof(payload)));
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(TRUE);
  downstream()->receiveResult = S_FALSE;  // the downstream pin wants no more
  EXPECT_EQ(S_FALSE, pin->DeliverSample(sample.Get()));
  // Gives the only buffer back before Stop, since the standard allocator finishes decommitting
  // only when its samples have returned. What is checked below is therefore the fake pin's own
  // record.
  sample.Reset();

  const auto received = downstream()->Samples();
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(std::vector<uint8_t>(payload, payload + sizeof(payload)), received[0].bytes);
  EXPECT_EQ(4096, received[0].size);
  EXPECT_TRUE(received[0].syncPoint);
  EXPECT_TRUE(received[0].discontinuity);
  // No times were set on the sample, and the downstream pin must be able to see that.
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, received[0].timeResult);

  // Stopped, the allocator is decommitted and hands out nothing.
  ASSERT_EQ(S_OK, filter->Stop());
  EXPECT_EQ(VFW_E_NOT_COMMITTED, pin->ObtainSample(sample.Put(), nullptr, nullptr, 0));
  EXPECT_FALSE(sample);
}

}  // namespace
