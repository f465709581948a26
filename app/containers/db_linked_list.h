#pragma once
// A doubly linked ring around a sentinel node; the caller keeps the nodes it pushes so that
// it can move them to either end or remove them in constant time. Walk it with
//   for (auto n = list.First(); list.IsValid(n); n = n->next) ...
//
// Nodes come from one pool per element type (100 reserved, at most 200 idle kept) and are
// shared handles, so a node the caller still holds stays a valid object after removal. Each
// node records the list it is linked in: Remove of a node that is not linked in this list is
// ignored; MoveFront and MoveBack of a node linked in another list of the same element type
// unlink it there first and relink it here; a removed node is ignored by all three. A removed
// node goes back to the pool and may later be handed out again by a push.
//
// Not synchronised: lists of one element type share the pool, so they are used from one
// thread.
#include <memory>
#include <utility>

#include "app/resource_management/object_pool.h"

template <typename T>
class DbLinkedList {
 public:
  class ListNode;
  using Node = std::shared_ptr<ListNode>;

  class ListNode {
   public:
    Node next;
    Node previous;
    T data{};

    // Clears the links and the data.
    void reset() {
      next.reset();
      previous.reset();
      data = T{};
    }

   private:
    friend class DbLinkedList;
    DbLinkedList* owner_ = nullptr;  // the list it is linked in; null when not linked
  };

  static constexpr int init_capacity = 100;
  static constexpr int max_cached = 200;

  DbLinkedList() : nullNode(std::make_shared<ListNode>()) {
    nullNode->next = nullNode;
    nullNode->previous = nullNode;
  }

  // Unlinks every node (handles the caller keeps then read as removed) and breaks the ring.
  ~DbLinkedList() {
    Node node = std::move(nullNode->next);
    while (node && node != nullNode) {
      Node following = std::move(node->next);
      node->previous.reset();
      node->owner_ = nullptr;
      node = std::move(following);
    }
    nullNode->previous.reset();
  }

  DbLinkedList(const DbLinkedList&) = delete;
  DbLinkedList& operator=(const DbLinkedList&) = delete;

  Node PushFront(T data) {
    Node node = TakeNode(std::move(data));
    LinkAfter(node, nullNode);
    return node;
  }

  Node PushBack(T data) {
    Node node = TakeNode(std::move(data));
    LinkAfter(node, nullNode->previous);
    return node;
  }

  void MoveFront(const Node& node) {
    if (!Movable(node) || nullNode->next == node) return;
    Node keep = node;
    keep->owner_->Unlink(*keep);
    LinkAfter(keep, nullNode);
  }

  void MoveBack(const Node& node) {
    if (!Movable(node) || nullNode->previous == node) return;
    Node keep = node;
    keep->owner_->Unlink(*keep);
    LinkAfter(keep, nullNode->previous);
  }

  void Remove(const Node& node) {
    if (!node || node == nullNode || node->owner_ != this) return;
    Node keep = node;  // node may name a link that Unlink clears
    Unlink(*keep);
    keep->reset();
    NodePool().Store(std::move(keep));
  }

  const Node& First() const { return nullNode->next; }
  const Node& Last() const { return nullNode->previous; }
  bool IsValid(const Node& node) const { return node != nullNode; }

 private:
  using Pool = ResourceManagement::ObjectPool<ListNode, Node>;

  // Never destroyed, so lists that live in static storage may still give nodes back at exit.
  static Pool& NodePool() {
    static Pool* pool = new Pool(init_capacity, max_cached);
    return *pool;
  }

  static Node TakeNode(T data) {
    Node node = NodePool().New();
    node->data = std::move(data);
    return node;
  }

  // A linked node of any list of this element type, other than a sentinel.
  bool Movable(const Node& node) const { return node && node != nullNode && node->owner_; }

  void LinkAfter(const Node& node, Node after) {
    node->previous = after;
    node->next = after->next;
    after->next->previous = node;
    after->next = node;
    node->owner_ = this;
  }

  void Unlink(ListNode& node) {
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.next.reset();
    node.previous.reset();
    node.owner_ = nullptr;
  }

  Node nullNode;
};
