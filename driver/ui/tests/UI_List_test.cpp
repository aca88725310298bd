/*
 * Checks the UI list through its public calls: nodes go in with a key, a subkey and a payload
 * pointer, and are then read by position, found by key and unlinked. Positions count from the
 * oldest node, while the search and the first/next walk start at the newest, so the two tests see
 * one order from opposite ends. Payloads are compared by address.
 */
#include "driver/ui/UI_List.h"

#include <gtest/gtest.h>

namespace {

int a = 1, b = 2, c = 3, x = 9;

TEST(UiList, PositionsCountFromTheOldestAndInsertTakesThePosition) {
  UI_List* list = UI_ListCreate();
  ASSERT_NE(nullptr, list);
  ASSERT_TRUE(UI_ListPush(list, 1, 0, &a));
  ASSERT_TRUE(UI_ListPush(list, 2, 0, &b));
  ASSERT_TRUE(UI_ListPush(list, 3, 0, &c));
  EXPECT_EQ(&a, UI_ListGetAt(list, 0));
  EXPECT_EQ(&c, UI_ListGetAt(list, 2));
  EXPECT_EQ(nullptr, UI_ListGetAt(list, 3));
  EXPECT_FALSE(UI_ListInsertAt(list, 3, 4, 0, &x));  // only below the count
  ASSERT_TRUE(UI_ListInsertAt(list, 2, 4, 0, &x));
  EXPECT_EQ(4, list->count);
  EXPECT_EQ(&b, UI_ListGetAt(list, 1));
  EXPECT_EQ(&x, UI_ListGetAt(list, 2));
  EXPECT_EQ(&c, UI_ListGetAt(list, 3));  // the former newest moved up
  ASSERT_TRUE(UI_ListRemoveAt(list, 0));
  EXPECT_EQ(&b, UI_ListGetAt(list, 0));
  EXPECT_EQ(3, list->count);
  EXPECT_TRUE(UI_ListDestroy(&list));
  EXPECT_EQ(nullptr, list);
  // Destroying a handle that is already null succeeds; a null address of the handle fails.
  EXPECT_TRUE(UI_ListDestroy(&list));
  EXPECT_FALSE(UI_ListDestroy(nullptr));
}

TEST(UiList, FindMatchesAnySubkeyAtTheNewestAndRemoveUnlinks) {
  UI_List* list = UI_ListCreate();
  ASSERT_TRUE(UI_ListPush(list, 7, 1, &a));
  ASSERT_TRUE(UI_ListPush(list, 8, 1, &b));
  ASSERT_TRUE(UI_ListPush(list, 7, 2, &c));
  // A null payload is refused and adds no node, which the final count of 2 relies on.
  EXPECT_FALSE(UI_ListPush(list, 7, 3, nullptr));
  UI_ListNode* before = nullptr;
  UI_ListNode* n = UI_ListFindNode(list, 7, UI_LIST_ANY_SUBKEY, &before);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(&c, n->payload);
  EXPECT_EQ(nullptr, before);
  // From the newest the walk passes c, whose subkey is 2, then b, so b's node precedes the match.
  n = UI_ListFindNode(list, 7, 1, &before);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(&a, n->payload);
  EXPECT_EQ(&b, before->payload);
  EXPECT_EQ(nullptr, UI_ListFindNode(list, 7, 5, nullptr));
  ASSERT_TRUE(UI_ListRemove(list, 8, 1));
  EXPECT_FALSE(UI_ListRemove(list, 8, 1));
  UI_ListNode* next = nullptr;
  EXPECT_EQ(&c, UI_ListFirst(list, &next));
  EXPECT_EQ(&a, UI_ListNext(next, &next));
  EXPECT_EQ(nullptr, next);
  EXPECT_EQ(2, list->count);
  UI_ListDestroy(&list);
}

}  // namespace
