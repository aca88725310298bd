/*
 * Keeps a singly linked list that grows at the head, so a search meets the newest node first while
 * positions count from the oldest. Finding by key and finding by position both report the
 * predecessor, which unlink needs to close the gap. The count must match the chain, because nodeAt
 * turns positions into steps from the head with it. Payloads are never freed here, so their owner
 * releases them before the last reference goes.
 */
#include "driver/ui/UI_List.h"

#include "platform/winmem.h"

namespace {

// Node at a position counted from the oldest; null outside 0..count-1.
UI_ListNode* nodeAt(UI_List* list, INT position, UI_ListNode** predecessor) {
  // With count 5, position 0 takes 4 steps to the tail and position 4 takes none.
  if (position < 0 || list->count < 0 || position >= list->count) return nullptr;
  INT fromHead = list->count - 1 - position;
  UI_ListNode* before = nullptr;
  UI_ListNode* n = list->head;
  for (INT i = 0; n && i < fromHead; ++i) {
    before = n;
    n = n->next;
  }
  if (predecessor) *predecessor = before;
  return n;
}

void unlink(UI_List* list, UI_ListNode* node, UI_ListNode* before) {
  if (before)
    before->next = node->next;
  else
    list->head = node->next;
  GlobalFree(node);
  --list->count;
}

}  // namespace

UI_List* UI_ListCreate() { return static_cast<UI_List*>(GlobalAlloc(GPTR, sizeof(UI_List))); }

// Duplicate keys are accepted; the newer node hides the older one from UI_ListFindNode.
BOOL UI_ListPush(UI_List* list, ULONGLONG key, ULONGLONG subkey, void* payload) {
  if (!list || !payload) return 0;
  auto* n = static_cast<UI_ListNode*>(GlobalAlloc(GPTR, sizeof(UI_ListNode)));
  if (!n) return 0;
  n->key = key;
  n->subkey = subkey;
  n->payload = payload;
  n->next = list->head;
  list->head = n;
  ++list->count;
  return 1;
}

UI_ListNode* UI_ListFindNode(UI_List* list, ULONGLONG key, ULONGLONG subkey, UI_ListNode** predecessor) {
  if (!list) return nullptr;
  UI_ListNode* before = nullptr;
  for (UI_ListNode* n = list->head; n; before = n, n = n->next) {
    if (n->key == key && (subkey == UI_LIST_ANY_SUBKEY || n->subkey == subkey)) {
      if (predecessor) *predecessor = before;
      return n;
    }
  }
  // *predecessor is left untouched when nothing matches.
  return nullptr;
}

// Removes one node per call, the newest match, even with UI_LIST_ANY_SUBKEY.
BOOL UI_ListRemove(UI_List* list, ULONGLONG key, ULONGLONG subkey) {
  UI_ListNode* before = nullptr;
  UI_ListNode* n = UI_ListFindNode(list, key, subkey, &before);
  if (!n) return 0;
  unlink(list, n, before);
  return 1;
}

BOOL UI_ListDestroy(UI_List** list) {
  if (!list) return 0;
  if (!*list) return 1;
  for (UI_ListNode* n = (*list)->head; n;) {
    UI_ListNode* next = n->next;
    GlobalFree(n);
    n = next;
  }
  GlobalFree(*list);
  *list = nullptr;
  return 1;
}

void* UI_ListFirst(UI_List* list, UI_ListNode** next) {
  if (!list || !list->head) {
    if (next) *next = nullptr;
    return nullptr;
  }
  return UI_ListNext(list->head, next);
}

void* UI_ListNext(UI_ListNode* node, UI_ListNode** next) {
  // The successor is handed out along with the payload, so a caller may remove the current node
  // and still go on.
  if (next) *next = node ? node->next : nullptr;
  return node ? node->payload : nullptr;
}

void* UI_ListGetAt(UI_List* list, INT position) {
  if (!list) return nullptr;
  UI_ListNode* n = nodeAt(list, position, nullptr);
  return n ? n->payload : nullptr;
}

BOOL UI_ListRemoveAt(UI_List* list, INT position) {
  if (!list) return 0;
  UI_ListNode* before = nullptr;
  UI_ListNode* n = nodeAt(list, position, &before);
  if (!n) return 0;
  unlink(list, n, before);
  return 1;
}

BOOL UI_ListInsertAt(UI_List* list, INT position, ULONGLONG key, ULONGLONG subkey, void* payload) {
  if (!list || !payload) return 0;
  UI_ListNode* at = nodeAt(list, position, nullptr);
  // Position equal to count fails, so an empty list can only be filled through UI_ListPush.
  if (!at) return 0;
  auto* n = static_cast<UI_ListNode*>(GlobalAlloc(GPTR, sizeof(UI_ListNode)));
  if (!n) return 0;
  n->key = key;
  n->subkey = subkey;
  n->payload = payload;
  // The displaced node moves one up, toward the head: the new one goes just behind it.
  n->next = at->next;
  // For head C, B, A, inserting N at 1 gives C, B, N, A: N has position 1 and B moves to 2.
  at->next = n;
  ++list->count;
  return 1;
}
