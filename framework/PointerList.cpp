/*
 * Keeps object pointers in a chain of heap nodes, appended at the tail and walked forwards from
 * the head. A reader takes HeadPosition and passes it to NextObject until it turns null; a
 * position stays valid until Clear or the destructor frees its node.
 */
#include "framework/PointerList.h"

#include <new>

struct ListNode {
  ListNode* previous;
  ListNode* next;
  void* object;
};

PointerList::~PointerList() { Clear(); }

ListPosition PointerList::HeadPosition() const { return head; }

void* PointerList::NextObject(ListPosition* position) const {
  if (!position || !*position) return nullptr;
  ListNode* const node = *position;
  *position = node->next;
  return node->object;
}

void* PointerList::ObjectAt(ListPosition position) { return position ? position->object : nullptr; }

ListPosition PointerList::FindObject(const void* object) const {
  for (ListNode* node = head; node; node = node->next) {
    if (node->object == object) return node;
  }
  return nullptr;
}

ListPosition PointerList::AppendObject(void* object) {
  ListNode* node = new (std::nothrow) ListNode;
  if (!node) return nullptr;
  node->next = nullptr;
  node->object = object;
  node->previous = tail;
  // An empty list has a null tail, so its first node becomes the head as well.
  if (tail) {
    tail->next = node;
  } else {
    head = node;
  }
  tail = node;
  ++count;
  return node;
}

bool PointerList::AppendAll(const PointerList& other) {
  // Walks only the nodes that were there at the start, so appending a list to itself ends.
  ListPosition position = other.HeadPosition();
  for (int32_t remaining = other.count; remaining > 0; --remaining) {
    // Objects appended before a failure stay in the list.
    if (!AppendObject(other.NextObject(&position))) return false;
  }
  return true;
}

void PointerList::Clear() {
  while (head) {
    ListNode* const node = head;
    head = node->next;
    delete node;
  }
  // The loop leaves head null but tail dangling; without this the next AppendObject would write
  // into a freed node.
  tail = nullptr;
  count = 0;
}
