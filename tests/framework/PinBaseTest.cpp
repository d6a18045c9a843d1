/*
 * Checks how an output pin negotiates, keeps and drops a connection, and how its references are
 * counted. Most tests connect the pin to a fake receiving pin whose answers are scripted, then
 * compare the result code, the types that were tried and what each side still holds. Connecting
 * takes two passes, first over the receiving pin's types and then over our own, and many expected
 * values follow from that order. The two sides disconnect separately, so a test that connects
 * extra pins must undo both halves itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"
#include "framework/ComRef.h"
#include "tests/framework/FakePeer.h"
#include "tests/framework/TestFilter.h"
#include "tests/framework/TestOutputPin.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/TestMediaTypes.h"

namespace {

using Subtypes = std::vector<GUID>;

// Builds 16-bit stereo PCM at 48 kHz. The derived fields must agree with the rest: a block is 2
// channels * 2 bytes = 4 bytes, and 48000 blocks of 4 bytes make 192000 bytes per second.
void FillAudioType(MediaTypeRecord* type) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 192000;
  AM_MEDIA_TYPE source = {};
  source.majortype = MEDIATYPE_Audio;
  source.subtype = MEDIASUBTYPE_PCM;
  source.formattype = FORMAT_WaveFormatEx;
  source.cbFormat = sizeof(format);
  // Points at a local, so source must not be used after this function returns.
  source.pbFormat = reinterpret_cast<BYTE*>(&format);
  Assign(type, &source);
}

// Makes a partial type for Connect, in which GUID_NULL matches anything. Such a type filters the
// candidates of both pins instead of being proposed itself.
AM_MEDIA_TYPE Pattern(REFGUID major, REFGUID subtype, REFGUID format) {
  AM_MEDIA_TYPE pattern = {};
  pattern.majortype = major;
  pattern.subtype = subtype;
  pattern.formattype = format;
  return pattern;
}

// Our pin "video" offers RGB24 video; the fake downstream offers RGB32 video and PCM audio and
// grants any allocator request. Every test ends with nothing held on either side.
class PinConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, FillVideoType(&rgb24, MEDIASUBTYPE_RGB24, 24, 320, 240));
    ASSERT_EQ(S_OK, FillVideoType(&rgb32, MEDIASUBTYPE_RGB32, 32, 320, 240));
    ASSERT_EQ(S_OK, FillVideoType(&rgb565, MEDIASUBTYPE_RGB565, 16, 320, 240));
    FillAudioType(&pcm);
    pin = filter->AddPin(L"video");
    pin->OfferType(rgb24);
    downstream()->OfferType(rgb32);
    downstream()->OfferType(pcm);
  }
  // The filter stops first because Disconnect is refused otherwise. Each pin holds a reference on
  // the other, and one on our pin counts on its filter, so both sides must disconnect before the
  // counts can fall to 1, the fixture's own reference.
  void TearDown() override {
    filter->Stop();
    pin->Disconnect();
    downstream()->Disconnect();
    EXPECT_EQ(1, filter->RefCount()) << "a reference on our pin was not given back";
    EXPECT_EQ(1, downstream()->RefCount()) << "a reference on the receiving pin is still held";
  }

  FakeInputPin* downstream() { return peer.pin.Get(); }
  // Lists the subtypes passed to the fake's ReceiveConnection, in order. Types our own pin turned
  // down never get that far and are absent.
  Subtypes Tried() {
    Subtypes tried;
    for (const auto& type : downstream()->receiveConnectionTypes) tried.push_back(type->subtype);
    return tried;
  }
  void ExpectUnconnected() {
    // Starts as a non-null pointer, so that the null checked below proves ConnectedTo cleared it
    // on failure.
    IPin* peerPin = pin->Pin();
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(&peerPin));
    EXPECT_EQ(nullptr, peerPin);
    EXPECT_EQ(nullptr, pin->CurrentInputPin());
    EXPECT_EQ(nullptr, pin->CurrentAllocator());
    EXPECT_EQ(1, downstream()->RefCount());
  }

  ComApartment apartment;
  ComRef<TestFilter> filter = TestFilter::Create();
  TestOutputPin* pin = nullptr;
  FakePeer peer;
  MediaTypeRecord rgb24, rgb32, rgb565, pcm;
};

TEST_F(PinConnectionTest, NegotiationTriesTheReceivingPinsTypesBeforeItsOwn) {
  // Refusing all but RGB24 makes the negotiation run through both of the receiver's types and
  // reach our own.
  downstream()->receiveConnectionAnswer = [](const AM_MEDIA_TYPE& type) {
    return IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24) ? S_OK : E_FAIL;
  };
  ASSERT_EQ(S_OK, pin->Connect(downstream(), nullptr));
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // separate macro arguments.
  EXPECT_EQ((Subtypes{MEDIASUBTYPE_RGB32, MEDIASUBTYPE_PCM, MEDIASUBTYPE_RGB24}), Tried());
  EXPECT_EQ(pin->Pin(), downstream()->Connector());
  EXPECT_EQ(downstream()->MemInputPin(), pin->CurrentInputPin());

  ComRef<IPin> connected;
  ASSERT_EQ(S_OK, pin->ConnectedTo(connected.Put()));
  EXPECT_EQ(downstream()->Pin(), connected.Get());
  MediaTypeRecord agreed;
  ASSERT_EQ(S_OK, pin->ConnectionMediaType(&agreed));
  EXPECT_TRUE(SameType(&rgb24, &agreed));
  EXPECT_NE(rgb24.pbFormat, agreed.pbFormat);  // the caller's own copy
}

TEST_F(PinConnectionTest, AGivenTypeLimitsWhatIsTried) {
  struct Row {
    const char* what;
    // Copying into the plain struct copies only the format pointer, so the block of the complete
    // row still belongs to the fixture's rgb565.
    AM_MEDIA_TYPE type;
    // Makes the loop pass a null pointer, which an AM_MEDIA_TYPE value cannot express.
    bool noType;
    Subtypes tried;
    HRESULT result;
  };
  const Row table[] = {
      {"no type",
       {},
       true,
       {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_PCM, MEDIASUBTYPE_RGB24},
       VFW_E_NO_ACCEPTABLE_TYPES},
      {"video of any kind",
       Pattern(MEDIATYPE_Video, GUID_NULL, GUID_NULL),
       false,
       {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24},
       VFW_E_NO_ACCEPTABLE_TYPES},
      {"RGB24 of any major type",
       Pattern(GUID_NULL, MEDIASUBTYPE_RGB24, GUID_NULL),
       false,
       {MEDIASUBTYPE_RGB24},
       VFW_E_NO_ACCEPTABLE_TYPES},
      {"audio",
       Pattern(MEDIATYPE_Audio, GUID_NULL, GUID_NULL),
       false,
       {MEDIASUBTYPE_PCM},
       VFW_E_NO_ACCEPTABLE_TYPES},
      // Complete: tried alone, offered by neither pin, and the refusal comes back as it is.
      {"complete", rgb565, false, {MEDIASUBTYPE_RGB565}, E_FAIL},
  };
  downstream()->receiveConnectionAnswer = [](const AM_MEDIA_TYPE&) { return E_FAIL; };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    // The fake keeps adding to this record, so it is emptied to show the attempts of one row only.
    downstream()->receiveConnectionTypes.clear();
    EXPECT_EQ(row.result, pin->Connect(downstream(), row.noType ? nullptr : &row.type));
    EXPECT_EQ(row.tried, Tried());
    ExpectUnconnected();
  }
}

// General refusals such as E_FAIL, E_INVALIDARG and VFW_E_TYPE_NOT_ACCEPTED collapse into
// VFW_E_NO_ACCEPTABLE_TYPES, while others such as E_OUTOFMEMORY are reported as they are. In the
// second row the E_FAIL of the later pass does not displace the E_OUTOFMEMORY of the first. The
// rows without answers show that our pin judges a type before the receiver is asked.
TEST_F(PinConnectionTest, FailedNegotiationReportsTheMostTellingFailure) {
  struct Row {
    std::vector<HRESULT> answers;  // ReceiveConnection's, for RGB32, PCM, then our RGB24
    HRESULT ourAcceptance;
    HRESULT result;
  };
  const Row table[] = {
      {{E_FAIL, E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED}, S_OK, VFW_E_NO_ACCEPTABLE_TYPES},
      {{E_FAIL, E_OUTOFMEMORY, E_FAIL}, S_OK, E_OUTOFMEMORY},
      {{E_ABORT, E_OUTOFMEMORY, E_FAIL}, S_OK, E_ABORT},        // the first in a pass wins
      {{E_ABORT, E_FAIL, E_OUTOFMEMORY}, S_OK, E_OUTOFMEMORY},  // the later pass wins
      {{E_FAIL, E_FAIL, S_OK}, S_OK, S_OK},
      {{}, S_FALSE, VFW_E_NO_ACCEPTABLE_TYPES},  // we refuse with a success code
      {{}, E_INVALIDARG, VFW_E_NO_ACCEPTABLE_TYPES},
      {{}, E_ACCESSDENIED, E_ACCESSDENIED},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << "row answering " << row.result);
    size_t attempt = 0;
    // Both lambdas capture locals of this loop by reference, so they are valid only within their
    // row, and each row installs new ones before it connects. A call beyond the listed answers
    // gets E_UNEXPECTED.
    downstream()->receiveConnectionAnswer = [&](const AM_MEDIA_TYPE&) {
      return attempt < row.answers.size() ? row.answers[attempt++] : E_UNEXPECTED;
    };
    pin->acceptAnswer = [&](const AM_MEDIA_TYPE&) { return row.ourAcceptance; };
    const int teardowns = pin->teardownCalls;
    EXPECT_EQ(row.result, pin->Connect(downstream(), nullptr));
    // Equality means that each scripted answer was used, so negotiation did not stop early.
    EXPECT_EQ(row.answers.size(), attempt);
    if (row.result == S_OK) {
      EXPECT_EQ(pin->Pin(), downstream()->Connector());
      // Both halves are undone here, or the next row would be refused because the pins are already
      // connected.
      EXPECT_EQ(S_OK, pin->Disconnect());
      EXPECT_EQ(S_OK, downstream()->Disconnect());
      continue;
    }
    // Teardown must run after a failure, but how often is left open.
    EXPECT_GT(pin->teardownCalls, teardowns);
    ExpectUnconnected();
    EXPECT_EQ(1, filter->RefCount());
  }
}

// The receiving pin has already accepted the connection when the allocator step fails, so our pin,
// which started it, must call the other's Disconnect, and exactly once. With a complete type
// given, E_ABORT comes back unchanged.
TEST_F(PinConnectionTest, AFailedFinishMakesTheReceivingPinLetGoOnce) {
  downstream()->notifyAllocatorResult = E_ABORT;  // refuses its own and our allocator alike
  EXPECT_EQ(E_ABORT, pin->Connect(downstream(), &rgb24));
  EXPECT_EQ(1, downstream()->disconnectCalls);
  EXPECT_EQ(nullptr, downstream()->Connector());
  ExpectUnconnected();
}

TEST_F(PinConnectionTest, ConnectionsChangeOnlyWhileTheFilterIsStopped) {
  ASSERT_EQ(S_OK, pin->Connect(downstream(), nullptr));
  // A second, unconnected pin is needed because the first is already connected; with it, the
  // filter's state is the only reason to refuse.
  TestOutputPin* spare = filter->AddPin(L"spare");
  spare->OfferType(rgb24);
  FakePeer other;
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "paused");
    ASSERT_EQ(S_OK, running ? filter->Run(0) : filter->Pause());
    EXPECT_EQ(VFW_E_NOT_STOPPED, spare->Connect(other.pin->Pin(), nullptr));
    EXPECT_EQ(VFW_E_NOT_STOPPED, spare->ReceiveConnection(other.pin->Pin(), &rgb24));
    EXPECT_EQ(VFW_E_NOT_STOPPED, pin->Disconnect());
    EXPECT_TRUE(pin->IsConnected());
    EXPECT_EQ(1, other.pin->RefCount());
    ASSERT_EQ(S_OK, filter->Stop());
  }
  EXPECT_EQ(S_OK, spare->Connect(other.pin->Pin(), nullptr));
  // The local peer is destroyed before TearDown, which knows only the fixture's two pins, so both
  // halves are undone here.
  spare->Disconnect();
  other.pin->Disconnect();
}

TEST_F(PinConnectionTest, AConnectedPinRefusesAnotherConnectionAndKeepsItsOwn) {
  ASSERT_EQ(S_OK, pin->Connect(downstream(), nullptr));
  FakePeer other;
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pin->Connect(other.pin->Pin(), nullptr));
  // The pin is refused in either role, and the count below shows that the rejected peer was not
  // kept.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pin->ReceiveConnection(other.pin->Pin(), &rgb24));
  EXPECT_EQ(downstream()->Pin(), pin->CurrentPeer());
  EXPECT_EQ(1, other.pin->RefCount());
}

TEST_F(PinConnectionTest, DisconnectDropsOnlyThisSide) {
  // With nothing to drop, Disconnect answers S_FALSE, which is still a success code.
  EXPECT_EQ(S_FALSE, pin->Disconnect());
  ASSERT_EQ(S_OK, pin->Connect(downstream(), nullptr));
  EXPECT_EQ(S_OK, pin->Disconnect());
  ExpectUnconnected();
  // The receiving pin is disconnected by its own Disconnect, which the graph calls.
  EXPECT_EQ(0, downstream()->disconnectCalls);
  // The receiver still holds our pin at this point; TearDown makes it let go.
  EXPECT_EQ(pin->Pin(), downstream()->Connector());
}

// Null arguments must be refused before the filter's lock is taken. Another thread holds the lock
// for 2000 ms, since a reentrant lock would let this thread straight through, and the three calls
// must finish within 1000 ms. Had one of them waited for the lock, it would have taken about the
// full two seconds.
TEST_F(PinConnectionTest, ConnectWithoutAPinAnswersWithoutTakingTheLock) {
  const UniqueHandle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread holder([&] {
    ReentrantLock::Hold hold(filter->Lock());
    SetEvent(taken.Get());
    Sleep(2000);
  });
  // The clock may start only once the other thread really holds the lock.
  WaitForSingleObject(taken.Get(), INFINITE);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(E_POINTER, pin->Connect(nullptr, nullptr));
  EXPECT_EQ(E_POINTER, pin->ReceiveConnection(nullptr, &rgb24));
  EXPECT_EQ(E_POINTER, pin->ReceiveConnection(downstream(), nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  // Joined before the test ends, because destroying a joinable std::thread terminates the program
  // and the thread uses locals of this test.
  holder.join();
}

TEST_F(PinConnectionTest, ConnectionMediaTypeOfAnUnconnectedPinGivesTheDefaults) {
  AM_MEDIA_TYPE type;
  // Filled with a nonzero pattern, so each default checked below must have been written by the
  // call even though it fails.
  std::memset(&type, 0xAB, sizeof(type));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectionMediaType(&type));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.majortype));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.subtype));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.formattype));
  EXPECT_EQ(TRUE, type.bFixedSizeSamples);
  EXPECT_EQ(1u, type.lSampleSize);
  EXPECT_EQ(0u, type.cbFormat);
  EXPECT_EQ(nullptr, type.pbFormat);
  EXPECT_EQ(nullptr, type.pUnk);
  EXPECT_EQ(E_POINTER, pin->ConnectionMediaType(nullptr));
}

// Here the roles are reversed: the fake plays the connector and our pin receives. The connector
// learns of a failure from the return value, so our pin cleans up its own side and does not call
// the other's Disconnect, unlike when it started the connection.
TEST_F(PinConnectionTest, ReceivingAConnectionDoesNotTellTheConnectorWhenItFails) {
  pin->acceptAnswer = [](const AM_MEDIA_TYPE&) { return E_FAIL; };
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin->ReceiveConnection(downstream(), &rgb24));
  ExpectUnconnected();
  // An empty answer restores the pin's default acceptance, so the next attempt gets as far as the
  // allocator.
  pin->acceptAnswer = nullptr;
  downstream()->notifyAllocatorResult = E_ABORT;
  const int teardowns = pin->teardownCalls;
  EXPECT_EQ(E_ABORT, pin->ReceiveConnection(downstream(), &rgb24));
  EXPECT_EQ(0, downstream()->disconnectCalls);
  EXPECT_GT(pin->teardownCalls, teardowns);
  ExpectUnconnected();

  // The same pin then connects, which shows that the two failures left nothing behind that blocks
  // it.
  downstream()->notifyAllocatorResult = S_OK;
  EXPECT_EQ(S_OK, pin->ReceiveConnection(downstream(), &rgb24));
  EXPECT_EQ(downstream()->Pin(), pin->CurrentPeer());
}

// The name field of PIN_INFO holds 128 characters including the terminator, so 200 letters are cut
// to 127. A pin made with a null name reports an empty one.
TEST_F(PinConnectionTest, QueryPinInfoTruncatesTheName) {
  const std::wstring longName(200, L'p');
  struct Row {
    const WCHAR* name;
    std::wstring expected;
  };
  const Row table[] = {
      {longName.c_str(), longName.substr(0, 127)}, {L"video", L"video"}, {nullptr, L""}};
  for (const Row& row : table) {
    TestOutputPin* named = filter->AddPin(row.name);
    PIN_INFO info;
    // Without this fill, a missing terminator could go unnoticed in memory that happens to be
    // zero.
    std::memset(&info, 0xAB, sizeof(info));
    ASSERT_EQ(S_OK, named->QueryPinInfo(&info));
    EXPECT_EQ(row.expected, info.achName);
    EXPECT_EQ(static_cast<IBaseFilter*>(filter.Get()), info.pFilter);
    EXPECT_EQ(PINDIR_OUTPUT, info.dir);
    // QueryPinInfo hands out the filter with a reference of its own: 1 for the fixture plus 1 for
    // info.pFilter. The caller must release it, as done next, or the following row would see 3.
    EXPECT_EQ(2, filter->RefCount());
    info.pFilter->Release();
  }
  EXPECT_EQ(E_POINTER, pin->QueryPinInfo(nullptr));
  PIN_DIRECTION direction = PINDIR_INPUT;
  EXPECT_EQ(S_OK, pin->QueryDirection(&direction));
  EXPECT_EQ(PINDIR_OUTPUT, direction);
}

// Success codes pass through unchanged, even unusual ones such as VFW_S_NO_MORE_ITEMS, while any
// failure listed here becomes S_FALSE.
TEST_F(PinConnectionTest, QueryAcceptTurnsFailuresIntoRefusals) {
  const HRESULT table[][2] = {{S_OK, S_OK},
                              {S_FALSE, S_FALSE},
                              {VFW_S_NO_MORE_ITEMS, VFW_S_NO_MORE_ITEMS},
                              {E_FAIL, S_FALSE},
                              {E_OUTOFMEMORY, S_FALSE}};
  for (const auto& row : table) {
    pin->acceptAnswer = [&](const AM_MEDIA_TYPE&) { return row[0]; };
    EXPECT_EQ(row[1], pin->QueryAccept(&rgb24)) << "accepting with " << row[0];
  }
  EXPECT_EQ(E_POINTER, pin->QueryAccept(nullptr));
}

TEST_F(PinConnectionTest, EveryReferenceOnThePinIsOneOnTheFilter) {
  IPin* const asPin = pin->Pin();
  // A raw pointer, so the test can call AddRef and Release itself and read the counts they return;
  // the reference is given back by hand below.
  IQualityControl* quality = nullptr;
  ASSERT_EQ(S_OK, asPin->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&quality)));
  EXPECT_EQ(2, filter->RefCount());
  // Counts run on from the filter's: 1 for the fixture, 2 after the query, then 3 and 4, and back
  // to 2, whichever interface is used.
  EXPECT_EQ(3u, asPin->AddRef());
  EXPECT_EQ(4u, quality->AddRef());
  EXPECT_EQ(3u, quality->Release());
  EXPECT_EQ(2u, asPin->Release());

  ComRef<IUnknown> fromPin;
  ComRef<IUnknown> fromQuality;
  ASSERT_EQ(S_OK, asPin->QueryInterface(IID_IUnknown, fromPin.PutVoid()));
  ASSERT_EQ(S_OK, quality->QueryInterface(IID_IUnknown, fromQuality.PutVoid()));
  // COM requires one IUnknown pointer per object, so both interfaces of the pin must lead to the
  // same one.
  EXPECT_EQ(fromPin.Get(), fromQuality.Get());
  EXPECT_NE(filter->OwnUnknown(), fromPin.Get());  // the pin is an object of its own
  ComRef<IPin> back;
  ASSERT_EQ(S_OK, quality->QueryInterface(IID_IPin, back.PutVoid()));
  EXPECT_EQ(asPin, back.Get());
  // One for the fixture, one for quality and three for the pointers queried since then.
  EXPECT_EQ(5, filter->RefCount());
  back.Reset();
  fromPin.Reset();
  fromQuality.Reset();
  quality->Release();
  EXPECT_EQ(1, filter->RefCount());

  // Starts non-null to prove that a failed query clears the output.
  void* none = asPin;
  EXPECT_EQ(E_NOINTERFACE, asPin->QueryInterface(IID_IBaseFilter, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, asPin->QueryInterface(IID_IPin, nullptr));
}

// A pin that belongs to no filter counts its own references.
class LonePin : public OutputPinBase {
 public:
  // The null filter is the point of this class. The overrides below only make it concrete, as the
  // test never connects it.
  explicit LonePin(ReentrantLock* lock) : OutputPinBase(nullptr, lock, L"lone") {}
  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT ProposeMediaType(int, MediaTypeRecord*) override { return VFW_S_NO_MORE_ITEMS; }
  HRESULT SizeBuffers(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
};

TEST(LonePinTest, APinWithoutAFilterCountsForItselfAndNamesNoFilter) {
  ReentrantLock lock;
  // A new pin starts at zero references, so the first AddRef returns 1 and the last Release 0. The
  // lock is declared first and outlives the pin's use of it.
  IPin* pin = (new LonePin(&lock))->Pin();
  EXPECT_EQ(1u, pin->AddRef());
  PIN_INFO info = {};
  ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
  EXPECT_EQ(nullptr, info.pFilter);
  EXPECT_STREQ(L"lone", info.achName);
  EXPECT_EQ(2u, pin->AddRef());
  EXPECT_EQ(1u, pin->Release());
  EXPECT_EQ(0u, pin->Release());
}

}  // namespace
