#pragma once

#include <cstdint>

struct ListNode;
// An opaque handle of one node; null means no node.
using ListPosition = ListNode*;

// A doubly linked list of object pointers that holds no references. Used by one caller at a
// time.
class PointerList {
 public:
  PointerList() = default;
  ~PointerList();
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;

  ListPosition HeadPosition() const;
  // The object at *position, moving *position on; null (and no move) at the null position.
  void* NextObject(ListPosition* position) const;
  static void* ObjectAt(ListPosition position);
  // The first node, from the head, that holds `object`; null when none does.
  ListPosition FindObject(const void* object) const;
  // The new last node; null, with the list unchanged, when no node can be had.
  ListPosition AppendObject(void* object);
  // Appends every object of `other` in order; FALSE at the first failed append.
  bool AppendAll(const PointerList& other);
  // Frees every node.
  void Clear();
  int32_t Count() const { return count; }

 private:
  ListNode* head = nullptr;
  ListNode* tail = nullptr;
  int32_t count = 0;
};
