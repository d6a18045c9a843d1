/*
 * Checks what a filter's pin enumerator and a pin's media type enumerator answer to Next, Skip,
 * Reset and Clone, and who owns what they hand out. Each fixture builds a fresh filter and takes
 * one enumerator in SetUp; several tests then change a version number under it. The two kinds
 * react differently: the pin enumerator's Next carries on over the changed set, while the media
 * type enumerator refuses until Reset. The filter's reference count is the measure of what is
 * still held, so pins received have to be released before it is compared.
 */
#include <gtest/gtest.h>

#include "framework/ComRef.h"
#include "tests/framework/TestFilter.h"
#include "tests/framework/TestOutputPin.h"
#include "tests/test_support/TaskMemorySpy.h"
#include "tests/test_support/TestMediaTypes.h"

namespace {

// Adds no reference, as the filter counts expected below show, so the result is for comparing and
// must not be released.
IPin* PinOf(TestFilter* filter, int index) { return filter->TestPin(index)->Pin(); }

// A filter with two pins and a fresh enumerator over them.
class PinEnumeratorTest : public testing::Test {
 protected:
  void SetUp() override {
    filter->AddPin(L"0");
    filter->AddPin(L"1");
    ASSERT_EQ(S_OK, filter->EnumPins(pins.Put()));
  }
  // Next(1) with a fetched count; the pin handed out, or null.
  IPin* NextOne(IEnumPins* from, HRESULT expected) {
    IPin* pin = nullptr;
    // 99 is a count no call here can produce, so a Next that leaves it unwritten fails the check
    // below.
    ULONG fetched = 99;
    EXPECT_EQ(expected, from->Next(1, &pin, &fetched));
    EXPECT_EQ(pin != nullptr ? 1u : 0u, fetched);
    // The reference goes back at once; the pointer returned is only good for comparing identity.
    if (pin != nullptr) pin->Release();
    return pin;
  }

  ComRef<TestFilter> filter = TestFilter::Create();
  ComRef<IEnumPins> pins;
};

TEST_F(PinEnumeratorTest, NextHandsOutEachPinOnceUntilReset) {
  EXPECT_EQ(PinOf(filter.Get(), 0), NextOne(pins.Get(), S_OK));
  EXPECT_EQ(PinOf(filter.Get(), 1), NextOne(pins.Get(), S_OK));
  EXPECT_EQ(nullptr, NextOne(pins.Get(), S_FALSE));
  ASSERT_EQ(S_OK, pins->Reset());
  EXPECT_EQ(PinOf(filter.Get(), 0), NextOne(pins.Get(), S_OK));
}

TEST_F(PinEnumeratorTest, NextHandsEachPinWithAReferenceOnTheFilter) {
  IPin* got[3] = {};
  ULONG fetched = 0;
  // Asking for three of two pins gives S_FALSE with both delivered, so a caller has to release
  // what the count says even without S_OK.
  EXPECT_EQ(S_FALSE, pins->Next(3, got, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(PinOf(filter.Get(), 0), got[0]);
  EXPECT_EQ(PinOf(filter.Get(), 1), got[1]);
  EXPECT_EQ(nullptr, got[2]);
  EXPECT_EQ(4, filter->RefCount());  // the test's, the enumerator's and one per pin
  got[0]->Release();
  got[1]->Release();
  EXPECT_EQ(2, filter->RefCount());

  pins->Reset();
  // Asking for no pins is S_FALSE here, while the media type enumerator answers S_OK to the same
  // request.
  EXPECT_EQ(S_FALSE, pins->Next(0, got, &fetched));
  EXPECT_EQ(0u, fetched);
}

TEST_F(PinEnumeratorTest, ArgumentRules) {
  IPin* got[2] = {};
  EXPECT_EQ(E_POINTER, pins->Next(1, nullptr, nullptr));
  // A null count is accepted only for a request of one; with more, the caller could not tell from
  // a short result how many it got.
  EXPECT_EQ(E_INVALIDARG, pins->Next(2, got, nullptr));
  // The fetched-count rule comes before the version check here.
  filter->BumpPinSetVersion();
  EXPECT_EQ(E_INVALIDARG, pins->Next(2, got, nullptr));
  // Succeeds although the version has moved, because Next takes in the change instead of refusing.
  EXPECT_EQ(S_OK, pins->Next(1, got, nullptr));
  EXPECT_EQ(PinOf(filter.Get(), 0), got[0]);
  got[0]->Release();
  EXPECT_EQ(E_POINTER, pins->Clone(nullptr));
}

TEST_F(PinEnumeratorTest, SkipMovesOnlyWithinThePins) {
  // Five is more than the two pins left, so the whole skip is refused instead of stopping at the
  // end.
  EXPECT_EQ(S_FALSE, pins->Skip(5));
  EXPECT_EQ(PinOf(filter.Get(), 0), NextOne(pins.Get(), S_OK));  // the position stayed
  pins->Reset();
  EXPECT_EQ(S_OK, pins->Skip(1));
  EXPECT_EQ(PinOf(filter.Get(), 1), NextOne(pins.Get(), S_OK));
  pins->Reset();
  // Skipping exactly what remains is a success and leaves the position at the end, where Skip(0)
  // still succeeds.
  EXPECT_EQ(S_OK, pins->Skip(2));
  EXPECT_EQ(nullptr, NextOne(pins.Get(), S_FALSE));
  EXPECT_EQ(S_OK, pins->Skip(0));

  filter->BumpPinSetVersion();
  // Unlike Next, Skip does not catch up with a changed pin set, and even a skip of nothing fails.
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Skip(0));
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Skip(1));
}

TEST_F(PinEnumeratorTest, AChangedPinSetIsPickedUpWithoutHandingAPinOutTwice) {
  EXPECT_EQ(PinOf(filter.Get(), 0), NextOne(pins.Get(), S_OK));
  filter->AddPin(L"2");
  filter->BumpPinSetVersion();
  // Next starts again from the first pin but skips the one already handed out.
  EXPECT_EQ(PinOf(filter.Get(), 1), NextOne(pins.Get(), S_OK));
  EXPECT_EQ(PinOf(filter.Get(), 2), NextOne(pins.Get(), S_OK));
  EXPECT_EQ(nullptr, NextOne(pins.Get(), S_FALSE));
}

TEST_F(PinEnumeratorTest, CloneContinuesWithTheSamePositionAndHandedOutPins) {
  EXPECT_EQ(PinOf(filter.Get(), 0), NextOne(pins.Get(), S_OK));
  ComRef<IEnumPins> clone;
  ASSERT_EQ(S_OK, pins->Clone(clone.Put()));
  // The test's, the original enumerator's and the clone's own reference.
  EXPECT_EQ(3, filter->RefCount());
  // The clone's progress is its own: if it marked pin 1 as handed out in the original too, the
  // second clone below could not give that pin.
  EXPECT_EQ(PinOf(filter.Get(), 1), NextOne(clone.Get(), S_OK));

  // After a change the clone also remembers that pin 0 was handed out.
  ComRef<IEnumPins> second;
  ASSERT_EQ(S_OK, pins->Clone(second.Put()));
  filter->BumpPinSetVersion();
  EXPECT_EQ(PinOf(filter.Get(), 1), NextOne(second.Get(), S_OK));
  EXPECT_EQ(nullptr, NextOne(second.Get(), S_FALSE));

  // Starts non-null so that the check below proves a failed Clone clears it. The call fails
  // because only the second clone has caught up with the change, not the original.
  IEnumPins* stale = pins.Get();
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Clone(&stale));
  EXPECT_EQ(nullptr, stale);
}

TEST_F(PinEnumeratorTest, AMissingPinTakesBackThePinsOfThatCall) {
  filter->AddPin(L"2");
  // Index 0 is there and index 1 is not, so the call may not end as a partial success: pin 0's
  // reference has to be given back, its entry cleared and the count set to zero.
  filter->missingPinIndex = 1;
  IPin* got[3] = {};
  ULONG fetched = 99;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Next(3, got, &fetched));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(nullptr, got[0]);
  EXPECT_EQ(2, filter->RefCount());
}

TEST_F(PinEnumeratorTest, AnswersForItselfAndKeepsTheFilterUntilItsLastRelease) {
  ComRef<IUnknown> unknown;
  ASSERT_EQ(S_OK, pins->QueryInterface(IID_IUnknown, unknown.PutVoid()));
  EXPECT_EQ(static_cast<IUnknown*>(pins.Get()), unknown.Get());
  ComRef<IEnumPins> again;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumPins, again.PutVoid()));
  EXPECT_EQ(pins.Get(), again.Get());
  void* none = pins.Get();
  EXPECT_EQ(E_NOINTERFACE, pins->QueryInterface(IID_IEnumMediaTypes, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, pins->QueryInterface(IID_IEnumPins, nullptr));

  // Three references on the enumerator, one on the filter.
  EXPECT_EQ(2, filter->RefCount());
  unknown.Reset();
  again.Reset();
  EXPECT_EQ(2, filter->RefCount());
  // Detach leaves this last reference to the test. Its release must end the enumerator, which in
  // turn gives back its reference on the filter.
  EXPECT_EQ(0u, pins.Detach()->Release());
  EXPECT_EQ(1, filter->RefCount());
}

// A pin with one video type (with a format block) and a fresh enumerator over its types.
class MediaTypeEnumeratorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, FillVideoType(&video, MEDIASUBTYPE_RGB24, 24, 320, 240));
    pin = filter->AddPin(L"video");
    pin->OfferType(video);
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(types.Put()));
  }

  ComRef<TestFilter> filter = TestFilter::Create();
  // Not counted; it stays good only while the filter is held.
  TestOutputPin* pin = nullptr;
  MediaTypeRecord video;
  ComRef<IEnumMediaTypes> types;
};

TEST_F(MediaTypeEnumeratorTest, NextHandsOutIndependentTaskMemoryCopies) {
  // Registered after SetUp has filled the type, so the spy counts only what Next allocates.
  TaskMemorySpy spy;
  ASSERT_EQ(S_OK, spy.Register());
  AM_MEDIA_TYPE* got[2] = {};
  ULONG fetched = 99;
  ASSERT_EQ(S_OK, types->Next(1, got, &fetched));
  ASSERT_EQ(1u, fetched);
  ASSERT_NE(nullptr, got[0]);
  EXPECT_TRUE(SameType(&video, got[0]));
  // A different address means the format block was copied too, so freeing the copy leaves the
  // pin's own type intact.
  EXPECT_NE(video.pbFormat, got[0]->pbFormat);
  // The structure and its block are task memory that the caller frees; nothing else is left.
  EXPECT_EQ(2, spy.Allocations());
  DisposeTaskType(got[0]);
  // Cleared because it now dangles; the null check after the next call then shows that Next stores
  // nothing at the end.
  got[0] = nullptr;
  EXPECT_EQ(0, spy.Outstanding());
  EXPECT_EQ(0, spy.RepeatedFrees());
  EXPECT_EQ(S_OK, spy.Revoke());

  EXPECT_EQ(S_FALSE, types->Next(1, got, &fetched));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(nullptr, got[0]);
  EXPECT_EQ(S_OK, types->Next(0, got, &fetched));

  types->Reset();
  EXPECT_EQ(S_FALSE, types->Next(2, got, &fetched));
  EXPECT_EQ(1u, fetched);
  DisposeTaskType(got[0]);
}

TEST_F(MediaTypeEnumeratorTest, SkipAdvancesEvenPastTheEnd) {
  EXPECT_EQ(S_OK, types->Skip(1));
  EXPECT_EQ(S_FALSE, types->Skip(1));
  EXPECT_EQ(S_OK, types->Reset());
  AM_MEDIA_TYPE* got = nullptr;
  ASSERT_EQ(S_OK, types->Next(1, &got, nullptr));
  DisposeTaskType(got);

  types->Reset();
  // Read as a signed 32-bit number this count is -1. The position must still end up past the last
  // type, so the Next below finds nothing.
  EXPECT_EQ(S_FALSE, types->Skip(0xFFFFFFFFu));
  EXPECT_EQ(S_FALSE, types->Next(1, &got, nullptr));
}

TEST_F(MediaTypeEnumeratorTest, AChangedTypeListIsReportedUntilReset) {
  AM_MEDIA_TYPE* got[2] = {};
  ULONG fetched = 99;
  EXPECT_EQ(E_POINTER, types->Next(1, nullptr, &fetched));
  // The same call fails with VFW_E_ENUM_OUT_OF_SYNC once the version has changed, which shows the
  // order of the two checks.
  EXPECT_EQ(E_INVALIDARG, types->Next(2, got, nullptr));

  pin->SetTypeVersion(2);
  // The version is checked before the fetched count is written or its rule applied.
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Next(1, got, &fetched));
  EXPECT_EQ(99u, fetched);
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Next(2, got, nullptr));
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Skip(1));
  // A skip of nothing succeeds even out of step, whereas the pin enumerator refuses it.
  EXPECT_EQ(S_OK, types->Skip(0));
  IEnumMediaTypes* clone = types.Get();
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Clone(&clone));
  EXPECT_EQ(nullptr, clone);

  // Reset adopts the new version as well as going back to the first type, so Next works again.
  ASSERT_EQ(S_OK, types->Reset());
  ASSERT_EQ(S_OK, types->Next(1, got, &fetched));
  DisposeTaskType(got[0]);
}

TEST_F(MediaTypeEnumeratorTest, CloneContinuesFromTheSamePosition) {
  MediaTypeRecord second;
  ASSERT_EQ(S_OK, FillVideoType(&second, MEDIASUBTYPE_RGB32, 32, 320, 240));
  // Offered after the enumerator was made and without a version change, so the enumerator stays in
  // step and can still reach the second type.
  pin->OfferType(second);
  ASSERT_EQ(S_OK, types->Skip(1));
  ComRef<IEnumMediaTypes> clone;
  ASSERT_EQ(S_OK, types->Clone(clone.Put()));
  AM_MEDIA_TYPE* got = nullptr;
  ASSERT_EQ(S_OK, clone->Next(1, &got, nullptr));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, got->subtype));
  DisposeTaskType(got);
}

TEST_F(MediaTypeEnumeratorTest, AnswersForItselfAndKeepsThePinUntilItsLastRelease) {
  ComRef<IUnknown> unknown;
  ASSERT_EQ(S_OK, types->QueryInterface(IID_IUnknown, unknown.PutVoid()));
  EXPECT_EQ(static_cast<IUnknown*>(types.Get()), unknown.Get());
  ComRef<IEnumMediaTypes> again;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumMediaTypes, again.PutVoid()));
  EXPECT_EQ(types.Get(), again.Get());
  void* none = types.Get();
  EXPECT_EQ(E_NOINTERFACE, types->QueryInterface(IID_IEnumPins, &none));
  EXPECT_EQ(nullptr, none);

  // The pin's reference is a reference on the filter, given back once.
  EXPECT_EQ(2, filter->RefCount());
  unknown.Reset();
  again.Reset();
  EXPECT_EQ(0u, types.Detach()->Release());
  EXPECT_EQ(1, filter->RefCount());
}

}  // namespace
