/*
 * Checks how a source filter keeps its streams and turns them into pin ids and back. A stream
 * registers itself during construction and leaves the registry when it is deleted; releasing the
 * filter deletes those still registered. An id is the stream's current position plus one, so
 * removing a stream renumbers the ones behind it, and FindPin maps the text back to a position.
 * StreamSet builds the filter and its streams, and its plain stream pointers dangle once a stream
 * is deleted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/ComRef.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"

namespace {

// A filter with `count` streams named "s0", "s1", ...; the filter owns them.
struct StreamSet {
  explicit StreamSet(int count) {
    filter = PushSourceTestFilter::Make(&owner);
    for (int i = 0; i < count; ++i) {
      // Begins as a failure, so a constructor that never wrote its result would be caught below.
      HRESULT attached = E_FAIL;
      names.push_back(L"s" + std::to_wstring(i));
      streams.push_back(new PushSourceTestStream(&attached, filter, names.back().c_str()));
      EXPECT_EQ(attached, S_OK);
    }
  }

  // Releasing this reference is what deletes the filter and its streams; the vector of plain
  // stream pointers deletes nothing.
  ComRef<IBaseFilter> owner;
  PushSourceTestFilter* filter = nullptr;
  std::vector<std::wstring> names;
  std::vector<PushSourceTestStream*> streams;
};

// Copies the range, so that the result can be compared as a whole and does not change with later
// detaches.
std::vector<SourceStreamBase*> RegistryOf(PushSourceTestFilter* filter) {
  const int count = filter->PinCount();
  return std::vector<SourceStreamBase*>(filter->Registry(), filter->Registry() + count);
}

// QueryId hands over a CoTaskMemAlloc string that the caller must free, so the text is copied
// first. A failure yields a text that matches no numeric id.
std::wstring IdOf(SourceStreamBase* stream) {
  LPWSTR id = nullptr;
  if (FAILED(stream->QueryId(&id))) return L"<failed>";
  std::wstring text(id);
  CoTaskMemFree(id);
  return text;
}

TEST(SourceFilterRegistry, EmptyFilterHasNoPins) {
  StreamSet set(0);
  EXPECT_EQ(set.filter->PinCount(), 0);
  EXPECT_EQ(set.filter->PinAt(0), nullptr);
  EXPECT_EQ(set.filter->Registry(), nullptr);
  // A non-null dummy shows that FindPin clears its output when it finds nothing.
  IPin* pin = reinterpret_cast<IPin*>(&set);
  EXPECT_EQ(set.filter->FindPin(L"1", &pin), VFW_E_NOT_FOUND);
  EXPECT_EQ(pin, nullptr);
}

TEST(SourceFilterRegistry, StreamsRegisterInOrderAndTakeIdsFromOne) {
  StreamSet set(3);
  ASSERT_EQ(set.filter->PinCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(set.filter->PinAt(i), static_cast<PinBase*>(set.streams[i]));
    EXPECT_EQ(set.filter->IndexOfPin(set.streams[i]->Pin()), i);
    EXPECT_EQ(IdOf(set.streams[i]), std::to_wstring(i + 1));
  }
  EXPECT_EQ(set.filter->PinAt(-1), nullptr);
  EXPECT_EQ(set.filter->PinAt(3), nullptr);
  EXPECT_EQ(set.filter->IndexOfPin(nullptr), -1);
}

TEST(SourceFilterRegistry, DetachingTheOnlyStreamFreesTheArray) {
  StreamSet set(1);
  // Deleting the stream directly also unregisters it, so the filter will not delete it again
  // later.
  delete set.streams[0];
  EXPECT_EQ(set.filter->PinCount(), 0);
  EXPECT_EQ(set.filter->Registry(), nullptr);
}

TEST(SourceFilterRegistry, DetachingKeepsTheOrderOfTheOthersAndRenumbersThem) {
  StreamSet set(3);
  // Removing index 0 moves s1 to 0 and s2 to 1, so their ids drop from 2 and 3 to 1 and 2.
  delete set.streams[0];
  EXPECT_EQ(RegistryOf(set.filter),
            (std::vector<SourceStreamBase*>{set.streams[1], set.streams[2]}));
  EXPECT_EQ(IdOf(set.streams[1]), L"1");
  EXPECT_EQ(IdOf(set.streams[2]), L"2");

  delete set.streams[2];
  EXPECT_EQ(RegistryOf(set.filter), (std::vector<SourceStreamBase*>{set.streams[1]}));
}

TEST(SourceFilterRegistry, DetachingAStreamThatIsNotRegisteredChangesNothing) {
  StreamSet set(2);
  // DetachPin only unregisters: the stream stays alive and the test must now delete it.
  ASSERT_EQ(set.filter->DetachPin(set.streams[0]), S_OK);
  EXPECT_EQ(set.filter->DetachPin(set.streams[0]), S_FALSE);
  EXPECT_EQ(RegistryOf(set.filter), (std::vector<SourceStreamBase*>{set.streams[1]}));

  LPWSTR id = reinterpret_cast<LPWSTR>(&set);
  // With no position in the registry the stream has no id to report.
  EXPECT_EQ(set.streams[0]->QueryId(&id), VFW_E_NOT_FOUND);
  EXPECT_EQ(id, nullptr);
  delete set.streams[0];  // no longer the filter's to delete
  EXPECT_EQ(set.filter->PinCount(), 1);
}

TEST(SourceFilterRegistry, ReleasingTheFilterDeletesTheStreamsLastFirst) {
  // Declared outside the inner scope because the stream destructors write to it while `set` is
  // going away.
  std::vector<std::wstring> destroyed;
  {
    StreamSet set(3);
    for (PushSourceTestStream* stream : set.streams) stream->destroyed = &destroyed;
  }
  EXPECT_EQ(destroyed, (std::vector<std::wstring>{L"s2", L"s1", L"s0"}));
}

TEST(SourceFilterFindPin, ReadsTheIdAsADecimalNumber) {
  struct Case {
    const WCHAR* id;
    int expected;  // index of the stream found, or -1 for VFW_E_NOT_FOUND
  };
  // Leading white space and a sign are skipped and reading stops at the first other character, so
  // 2abc finds index 1, while "- 1" has no digit right after its sign. The large values guard
  // against wrapping: 4294967297 is 2^32 + 1 and would become 1 in 32 bits, and -2147483648 leaves
  // no room for subtracting one.
  const Case cases[] = {
      {L"1", 0},
      {L"2", 1},
      {L" 2", 1},
      {L"\t\n 2", 1},
      {L"+2", 1},
      {L"2abc", 1},
      {L"02", 1},
      {L"0", -1},
      {L"3", -1},
      {L"-1", -1},
      {L"abc", -1},
      {L"", -1},
      {L"- 1", -1},
      {L"4294967297", -1},
      {L"99999999999999999999", -1},
      {L"-2147483648", -1},
      {L"-99999999999999999999", -1},
  };
  StreamSet set(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id \"" << c.id << "\"");
    IPin* found = nullptr;
    const HRESULT result = set.filter->FindPin(c.id, &found);
    // Releases a found pin on each path, the early `continue` included.
    ComRef<IPin> hold(found);
    if (c.expected < 0) {
      EXPECT_EQ(result, VFW_E_NOT_FOUND);
      EXPECT_EQ(found, nullptr);
      continue;
    }
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(found, set.streams[c.expected]->Pin());
  }
}

TEST(SourceFilterFindPin, FoundPinCarriesAReferenceOnTheFilter) {
  StreamSet set(1);
  IBaseFilter* base = set.filter->BaseFilter();
  // AddRef returns the new count, so taking one off gives the count before this probe; the Release
  // then undoes it.
  const ULONG before = base->AddRef() - 1;
  base->Release();

  IPin* found = nullptr;
  ASSERT_EQ(set.filter->FindPin(L"1", &found), S_OK);
  EXPECT_EQ(base->AddRef() - 1, before + 1);
  base->Release();
  found->Release();
  EXPECT_EQ(base->AddRef() - 1, before);
  base->Release();
}

TEST(SourceFilterFindPin, NullArgumentsGiveEPointer) {
  StreamSet set(1);
  IPin* found = nullptr;
  EXPECT_EQ(set.filter->FindPin(L"1", nullptr), E_POINTER);
  EXPECT_EQ(set.filter->FindPin(nullptr, &found), E_POINTER);
  EXPECT_EQ(set.streams[0]->QueryId(nullptr), E_POINTER);
}

// The id buffer holds three digits; a longer id must fail rather than write past it.
TEST(SourceStreamQueryId, IdsBeyondThreeDigitsFailCleanly) {
  // The last stream, index 999, has the id 1000, the first with four digits.
  StreamSet set(1000);
  EXPECT_EQ(IdOf(set.streams[998]), L"999");
  LPWSTR id = reinterpret_cast<LPWSTR>(&set);
  EXPECT_TRUE(FAILED(set.streams[999]->QueryId(&id)));
  EXPECT_EQ(id, nullptr);

  IPin* found = nullptr;
  // Looking up a pin only parses the number, so it still works where QueryId fails.
  ASSERT_EQ(set.filter->FindPin(L"1000", &found), S_OK);
  EXPECT_EQ(found, set.streams[999]->Pin());
  found->Release();
}

}  // namespace
