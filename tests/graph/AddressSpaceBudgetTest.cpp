#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "graph/AddressSpaceBudget.h"

namespace {

constexpr uint64_t kMb = AddressSpaceBudget::kMegabyte;
constexpr uint64_t kPlenty = 1ull << 40;  // free address space that bounds nothing

TEST(AddressSpaceBudgetTest, AStreamCostsAFixedPartAndAPartPerPixel) {
  EXPECT_EQ(AddressSpaceBudget::kStreamBytes, AddressSpaceBudget::StreamCost(0, 0));
  const uint64_t small = AddressSpaceBudget::StreamCost(640, 480);
  const uint64_t large = AddressSpaceBudget::StreamCost(1920, 1080);
  EXPECT_EQ(AddressSpaceBudget::kBytesPerPixel * (1920 * 1080 - 640 * 480), large - small);
}

// What a 32-bit process holds: the claims of one start after another, each against what the
// earlier ones left, with the free space the system reports.
TEST(AddressSpaceBudgetTest, ClaimsFitBesideThoseHeldAndTheFreeSpaceLeft) {
  struct Case {
    const char* what;
    std::vector<uint64_t> held;  // claims made before, still held
    uint64_t bytes;
    uint64_t available;
    bool fits;
  };
  const uint64_t capacity = 1000 * kMb;
  const uint64_t reserve = AddressSpaceBudget::kReserveBytes;
  const Case cases[] = {
      {"the whole capacity at once", {}, capacity, kPlenty, true},
      {"one byte past the capacity", {}, capacity + 1, kPlenty, false},
      {"what the claims held leave", {600 * kMb, 300 * kMb}, 100 * kMb, kPlenty, true},
      {"more than they leave", {600 * kMb, 300 * kMb}, 100 * kMb + 1, kPlenty, false},
      {"nothing, when nothing is left", {capacity}, 0, kPlenty, true},
      {"the free space less the reserve", {}, 500 * kMb, 500 * kMb + reserve, true},
      {"into the reserve", {}, 500 * kMb, 500 * kMb + reserve - 1, false},
      {"with less free than the reserve", {}, 1, reserve - 1, false},
  };
  for (const Case& c : cases) {
    AddressSpaceBudget budget(capacity);
    std::vector<AddressSpaceBudget::Claim> held(c.held.size());
    for (size_t i = 0; i < c.held.size(); ++i) {
      ASSERT_TRUE(budget.TryClaim(c.held[i], kPlenty, &held[i])) << c.what;
    }
    AddressSpaceBudget::Claim claim;
    EXPECT_EQ(c.fits, budget.TryClaim(c.bytes, c.available, &claim)) << c.what;
    EXPECT_EQ(c.fits ? c.bytes : 0, claim.Bytes()) << c.what;
  }
}

TEST(AddressSpaceBudgetTest, AClaimGivesItsRoomBackOnceWhenItGoesWhereverItWasMoved) {
  AddressSpaceBudget budget(1000 * kMb);
  AddressSpaceBudget::Claim kept;
  {
    AddressSpaceBudget::Claim first;
    ASSERT_TRUE(budget.TryClaim(700 * kMb, kPlenty, &first));
    AddressSpaceBudget::Claim moved(std::move(first));
    EXPECT_EQ(300 * kMb, budget.Left());
    kept = std::move(moved);
  }
  // The moved-from claims gave nothing back; the one that holds the room still holds it.
  EXPECT_EQ(300 * kMb, budget.Left());
  AddressSpaceBudget::Claim refused;
  EXPECT_FALSE(budget.TryClaim(400 * kMb, kPlenty, &refused));
  // A claim assigned over gives its own room back.
  AddressSpaceBudget::Claim other;
  ASSERT_TRUE(budget.TryClaim(300 * kMb, kPlenty, &other));
  EXPECT_EQ(0u, budget.Left());
  kept = std::move(other);
  EXPECT_EQ(700 * kMb, budget.Left());
  kept = AddressSpaceBudget::Claim();
  EXPECT_EQ(1000 * kMb, budget.Left());
}

TEST(AddressSpaceBudgetTest, OnlyA32BitProcessBoundsItsStreamsByTheCount) {
  const uint64_t left = AddressSpaceBudget::Process().Left();
  if (sizeof(void*) == 4) {
    EXPECT_EQ(AddressSpaceBudget::kCapacity32, left);
  } else {
    EXPECT_EQ(UINT64_MAX, left);
  }
}

}  // namespace
