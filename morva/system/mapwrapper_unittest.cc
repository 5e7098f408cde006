#include "morva/system/mapwrapper.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace morva {
namespace {

std::vector<int> Ids(const MapWrapper& map) {
  std::vector<int> ids;
  for (MapItem* item = map.First(); item; item = map.Next(item)) {
    ids.push_back(item->GetId());
  }
  return ids;
}

TEST(MapWrapperTest, EmptyMapHasNoItems) {
  MapWrapper map;
  EXPECT_EQ(map.First(), nullptr);
  EXPECT_EQ(map.Last(), nullptr);
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_EQ(map.Next(nullptr), nullptr);
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(map.EraseId(0), -1);
  EXPECT_EQ(map.Erase(nullptr), -1);
}

TEST(MapWrapperTest, WalksInAscendingIdOrder) {
  MapWrapper map;
  int values[5];
  const int ids[] = {7, -3, 0, 2147483647, -2147483647 - 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(map.Insert(ids[i], &values[i]), 0);
  EXPECT_EQ(Ids(map),
            (std::vector<int>{-2147483647 - 1, -3, 0, 7, 2147483647}));
  EXPECT_EQ(map.First()->GetId(), -2147483647 - 1);
  EXPECT_EQ(map.Last()->GetId(), 2147483647);
  EXPECT_EQ(map.Next(map.Last()), nullptr);
  EXPECT_EQ(map.Find(7)->GetItem(), &values[0]);
  EXPECT_EQ(map.Find(8), nullptr);
  EXPECT_EQ(map.Size(), 5);

  // An item whose id is not in the map has no next item.
  MapItem stranger(5, nullptr);
  EXPECT_EQ(map.Next(&stranger), nullptr);

  EXPECT_EQ(map.Erase(map.Find(0)), 0);
  EXPECT_EQ(map.EraseId(-3), 0);
  EXPECT_EQ(map.EraseId(-3), -1);
  EXPECT_EQ(Ids(map), (std::vector<int>{-2147483647 - 1, 7, 2147483647}));
  EXPECT_EQ(map.Size(), 3);
}

TEST(MapWrapperTest, InsertOverAnExistingIdKeepsOneItem) {
  // The replaced item used to be dropped without being deleted; the leak
  // check of the test build catches a lost item.
  MapWrapper map;
  int first = 1, second = 2;
  map.Insert(4, &first);
  MapItem* held = map.Find(4);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(map.Insert(4, &second), 0);
  EXPECT_EQ(map.Size(), 1);
  MapItem* now = map.Find(4);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->GetItem(), &second);
  // A caller holding the item from Find still holds a valid item.
  EXPECT_EQ(held, now);
  EXPECT_EQ(map.EraseId(4), 0);
  EXPECT_EQ(map.Find(4), nullptr);
}

TEST(MapWrapperTest, DestroyingAFilledMapFreesItemsNotWhatTheyPointTo) {
  auto pointee = std::make_unique<int>(9);
  {
    MapWrapper map;
    map.Insert(1, pointee.get());
    map.Insert(2, pointee.get());
  }
  EXPECT_EQ(*pointee, 9);
}

}  // namespace
}  // namespace morva
