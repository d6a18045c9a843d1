/*
 * Drives an input pin through connecting, streaming, flushing and end of stream, checking both the
 * result codes and which events get past the base class. A test output pin connects to a recording
 * pin, and samples come from the allocator the two agreed on, so a test must connect and then
 * pause the upstream filter before it asks for one. The recording pin logs only what reaches its
 * overrides, so a refused sample shows as a missing entry in the call list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ComRef.h"
#include "framework/FilterBase.h"
#include "framework/InputPinBase.h"
#include "tests/framework/TestFilter.h"
#include "tests/framework/TestOutputPin.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/TestMediaTypes.h"

namespace {

// An input pin that takes RGB24 only and records what reaches its operations.
class RecordingInputPin : public InputPinBase {
 public:
  RecordingInputPin(FilterBase* filter, ReentrantLock* lock) : InputPinBase(filter, lock, L"in") {}

  // S_FALSE is a success code, yet it means refusal here: ReceiveConnection answers
  // VFW_E_TYPE_NOT_ACCEPTED for such a type.
  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override {
    return IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24) ? S_OK : S_FALSE;
  }
  HRESULT ReceiveSample(IMediaSample*) override {
    calls.push_back("sample");
    return S_OK;
  }
  HRESULT OnEndOfStream() override {
    calls.push_back("end of stream");
    return S_OK;
  }
  HRESULT OnBeginFlush() override {
    calls.push_back("begin flush");
    return S_OK;
  }
  HRESULT OnEndFlush() override {
    calls.push_back("end flush");
    return S_OK;
  }
  bool ReadOnly() const { return readOnlySamples; }

  std::vector<std::string> calls;
};

class InputTestFilter : public FilterBase {
 public:
  // Filter and pin share stateLock, which is declared before the pin and so is destroyed after it.
  InputTestFilter()
      : FilterBase(nullptr, &stateLock, TestFilter::kClassId), pin(this, &stateLock) {}
  int PinCount() override { return 1; }
  PinBase* PinAt(int index) override { return index == 0 ? &pin : nullptr; }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }

  ReentrantLock stateLock;
  RecordingInputPin pin;
};

// The test filter's output pin offers RGB24 and connects to the recording pin; samples come
// from whatever allocator the two settled on.
class InputPinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, FillVideoType(&rgb24, MEDIASUBTYPE_RGB24, 24, 32, 16));
    // The filter is held by a raw pointer, so the fixture takes one reference here and gives it
    // back in TearDown.
    input->AddRef();
    upstreamPin = upstream->AddPin(L"out");
    upstreamPin->OfferType(rgb24);
  }
  // Both filters stop first, since Disconnect is refused while a pin's filter is paused or
  // running. Each side then drops its own half of the connection, and only after that does the
  // fixture give up its reference on the input filter.
  void TearDown() override {
    upstream->Stop();
    input->Stop();
    upstreamPin->Disconnect();
    input->pin.Disconnect();
    input->Release();
  }

  HRESULT Connect() { return upstreamPin->Connect(input->pin.Pin(), nullptr); }
  // A sample of the connection's allocator, which the upstream filter's Pause has committed.
  ComRef<IMediaSample> Sample() {
    ComRef<IMediaSample> sample;
    EXPECT_EQ(S_OK, upstreamPin->CurrentAllocator()->GetBuffer(sample.Put(), nullptr, nullptr, 0));
    return sample;
  }

  ComApartment apartment;
  MediaTypeRecord rgb24;
  ComRef<TestFilter> upstream = TestFilter::Create();
  TestOutputPin* upstreamPin = nullptr;
  InputTestFilter* input = new InputTestFilter();
};

TEST_F(InputPinTest, ConnectsWithAcceptedTypeAndHandsOutItsOwnAllocator) {
  ComRef<IMemInputPin> memInput;
  ASSERT_EQ(S_OK, input->pin.Pin()->QueryInterface(IID_IMemInputPin, memInput.PutVoid()));
  ComRef<IEnumMediaTypes> types;
  ASSERT_EQ(S_OK, input->pin.EnumMediaTypes(types.Put()));
  AM_MEDIA_TYPE* offered = nullptr;
  EXPECT_EQ(S_FALSE, types->Next(1, &offered, nullptr)) << "an input pin offers nothing";

  ASSERT_EQ(S_OK, Connect());
  ComRef<IMemAllocator> handedOut;
  ASSERT_EQ(S_OK, memInput->GetAllocator(handedOut.Put()));
  EXPECT_EQ(handedOut.Get(), upstreamPin->CurrentAllocator())
      << "the upstream pin takes the allocator the input pin offers";
  EXPECT_FALSE(input->pin.ReadOnly());
  AM_MEDIA_TYPE agreed = {};
  ASSERT_EQ(S_OK, input->pin.ConnectionMediaType(&agreed));
  EXPECT_TRUE(IsEqualGUID(agreed.subtype, MEDIASUBTYPE_RGB24));
  // A plain AM_MEDIA_TYPE does not free its format block, so this copy is released by hand.
  ReleaseTypeContents(&agreed);
}

TEST_F(InputPinTest, RefusesTypesItDoesNotAcceptAndPinsOfItsOwnDirection) {
  MediaTypeRecord rgb32;
  ASSERT_EQ(S_OK, FillVideoType(&rgb32, MEDIASUBTYPE_RGB32, 32, 32, 16));
  // The upstream pin is made willing to use RGB32, so that the refusal comes from the input pin.
  upstreamPin->acceptAnswer = [](const AM_MEDIA_TYPE& type) {
    return IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB32) ? S_OK : S_FALSE;
  };
  upstreamPin->OfferType(rgb32);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, input->pin.ReceiveConnection(upstreamPin->Pin(), &rgb32));
  EXPECT_FALSE(input->pin.IsConnected());

  InputTestFilter* other = new InputTestFilter();
  other->AddRef();
  // RGB24 would be acceptable, which leaves the direction as the reason to refuse.
  EXPECT_EQ(VFW_E_INVALID_DIRECTION, input->pin.ReceiveConnection(other->pin.Pin(), &rgb24));
  other->Release();
}

TEST_F(InputPinTest, ReceiveTakesSamplesOnlyWhileActiveAndNeitherFlushingNorEnded) {
  ASSERT_EQ(S_OK, Connect());
  ASSERT_EQ(S_OK, upstream->Pause());
  ComRef<IMediaSample> sample = Sample();
  ASSERT_TRUE(sample);
  IMemInputPin* memInput = &input->pin;

  struct Step {
    const char* what;
    std::function<void()> action;
    HRESULT received;
  };
  // The steps build on one another, so their order matters: each acts on the state the one before
  // left, and then the same sample is delivered. A completed flush clears an earlier end of
  // stream. In the last row the end is announced while the filter is stopped; the override still
  // sees it, but samples are taken again after the pause.
  const Step steps[] = {
      {"stopped", [] {}, VFW_E_WRONG_STATE},
      {"paused", [&] { input->Pause(); }, S_OK},
      {"running", [&] { input->Run(0); }, S_OK},
      {"flushing", [&] { input->pin.BeginFlush(); }, S_FALSE},
      {"flushed", [&] { input->pin.EndFlush(); }, S_OK},
      {"ended", [&] { input->pin.EndOfStream(); }, VFW_E_SAMPLE_REJECTED_EOS},
      {"flushed after the end", [&] { input->pin.BeginFlush(), input->pin.EndFlush(); }, S_OK},
      {"stopped again", [&] { input->Stop(); }, VFW_E_WRONG_STATE},
      {"paused after a stop that followed the end",
       [&] { input->pin.EndOfStream(), input->Pause(); }, S_OK},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.action();
    EXPECT_EQ(step.received, memInput->Receive(sample.Get()));
  }
  IMediaSample* batch[] = {sample.Get(), sample.Get(), sample.Get()};
  // Starts at -1, so a count of 3 must have been written by the call.
  long processed = -1;
  EXPECT_EQ(S_OK, memInput->ReceiveMultiple(batch, 3, &processed));
  EXPECT_EQ(3, processed);

  // Eight samples get through: five from the steps that answer S_OK and three from the batch. The
  // four refused deliveries leave no entry.
  const std::vector<std::string> expected = {
      "sample",    "sample", "begin flush",   "end flush", "sample", "end of stream", "begin flush",
      "end flush", "sample", "end of stream", "sample",    "sample", "sample",        "sample"};
  EXPECT_EQ(expected, input->pin.calls);
}

// S_FALSE tells the caller that the end was ignored. OnEndOfStream is not reached, so the log
// holds the two flush calls alone.
TEST_F(InputPinTest, EndOfStreamDuringAFlushIsDropped) {
  ASSERT_EQ(S_OK, Connect());
  input->Pause();
  input->pin.BeginFlush();
  EXPECT_EQ(S_FALSE, input->pin.EndOfStream());
  input->pin.EndFlush();
  const std::vector<std::string> expected = {"begin flush", "end flush"};
  EXPECT_EQ(expected, input->pin.calls);
}

}  // namespace
