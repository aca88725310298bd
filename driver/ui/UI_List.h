// The user interface's singly linked pointer list: per-control records,
// option states, option-list caches, favourites and fax recipients.
//
// The newest node is the head. A position counts in insertion order:
// position 0 is the oldest node (the last one from the head). The list owns
// its nodes (zero-filled global memory), never the payloads. Every call
// answers 0 (or null) for a null list or a null required argument.
#pragma once

#include "platform/wintypes.h"

#define UI_LIST_ANY_SUBKEY 0xFFFF  // subkey that matches every subkey in a find

struct UI_ListNode {
  ULONGLONG key;
  ULONGLONG subkey;
  UI_ListNode* next;  // toward older nodes
  void* payload;      // the caller's
};

struct UI_List {
  INT count;
  UI_ListNode* head;  // newest
};

// A new empty list; null when memory runs out.
UI_List* UI_ListCreate();
// Prepends a node (payload must not be null); 1.
BOOL UI_ListPush(UI_List* list, ULONGLONG key, ULONGLONG subkey, void* payload);
// First node from the head with the key and subkey (UI_LIST_ANY_SUBKEY
// matches any); *predecessor (optional) := the node before it, null for the
// head. Null when absent.
UI_ListNode* UI_ListFindNode(UI_List* list, ULONGLONG key, ULONGLONG subkey, UI_ListNode** predecessor);
// Unlinks and frees the found node (the payload is left alone); 1 when one went.
BOOL UI_ListRemove(UI_List* list, ULONGLONG key, ULONGLONG subkey);
// Frees every node and the header and nulls *list; 1, also for a null *list.
BOOL UI_ListDestroy(UI_List** list);
// Payload of the head (of node) with *next := the node after it; null at the end.
void* UI_ListFirst(UI_List* list, UI_ListNode** next);
void* UI_ListNext(UI_ListNode* node, UI_ListNode** next);
// Payload at a position; null past the end.
void* UI_ListGetAt(UI_List* list, INT position);
// Unlinks and frees the node at a position below the count; 1.
BOOL UI_ListRemoveAt(UI_List* list, INT position);
// A new node takes the position (below the count); the nodes from there on
// move one up; 1.
BOOL UI_ListInsertAt(UI_List* list, INT position, ULONGLONG key, ULONGLONG subkey, void* payload);
