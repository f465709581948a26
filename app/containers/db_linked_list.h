#pragma once
// A doubly linked ring around a sentinel node; the caller keeps the nodes it pushes so that
// it can move them to either end or remove them in constant time. Walk it with
//   for (auto n = list.First(); list.IsValid(n); n = n->next) ...
//
// Nodes come from one pool per element type (100 reserved, at most 200 idle kept). The caller
// holds them through Node handles, which keep the node object alive and carry the generation
// it had when the handle was made: a removed node goes back to the pool with a new generation,
// so a handle kept from before its removal stays stale even after a later push has reused the
// node, and reads that node as it now is. Each node records the list it is linked in: Remove
// of a stale handle or of a node that is not linked in this list is ignored; MoveFront and
// MoveBack ignore stale handles and unlinked nodes, and relink a node linked in another list
// of the same element type here.
//
// Not synchronised: lists of one element type share the pool, so they are used from one
// thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "app/resource_management/object_pool.h"

template <typename T>
class DbLinkedList {
 public:
  class ListNode;

  // A node and its generation when the handle was made; compares equal only to a handle of the
  // same node and generation.
  class Node {
   public:
    Node() = default;
    Node(std::nullptr_t) {}
    ListNode* operator->() const { return node_.get(); }
    ListNode& operator*() const { return *node_; }
    ListNode* get() const { return node_.get(); }
    explicit operator bool() const { return node_ != nullptr; }
    void reset() { *this = Node(); }
    // The node has not been removed since this handle was made.
    bool IsCurrent() const { return node_ && node_->generation_ == generation_; }

    bool operator==(const Node& o) const {
      return node_ == o.node_ && generation_ == o.generation_;
    }
    bool operator==(std::nullptr_t) const { return node_ == nullptr; }

   private:
    friend class DbLinkedList;
    explicit Node(std::shared_ptr<ListNode> node)
        : node_(std::move(node)), generation_(node_->generation_) {}

    std::shared_ptr<ListNode> node_;
    std::uint64_t generation_ = 0;
  };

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
    std::uint64_t generation_ = 0;   // raised each time the node is removed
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
    if (!node.IsCurrent() || node == nullNode || node->owner_ != this) return;
    Node keep = node;  // node may name a link that Unlink clears
    Unlink(*keep);
    keep->reset();
    ++keep->generation_;
    NodePool().Store(std::move(keep.node_));
  }

  const Node& First() const { return nullNode->next; }
  const Node& Last() const { return nullNode->previous; }
  bool IsValid(const Node& node) const { return node != nullNode; }

 private:
  using Pool = ResourceManagement::ObjectPool<ListNode, std::shared_ptr<ListNode>>;

  // Never destroyed, so lists that live in static storage may still give nodes back at exit.
  static Pool& NodePool() {
    static Pool* pool = new Pool(init_capacity, max_cached);
    return *pool;
  }

  static Node TakeNode(T data) {
    Node node(NodePool().New());
    node->data = std::move(data);
    return node;
  }

  // A linked node of any list of this element type, other than a sentinel.
  bool Movable(const Node& node) const {
    return node.IsCurrent() && node != nullNode && node->owner_;
  }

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
