#pragma once
// The hand-over of downloads asked for on other threads: a locked pool of request records and a
// locked FIFO queue of them. Each pool and each queue has its own lock, held for one take, one
// return, one append or one take-all, never while another is held.
//
// A record taken from the pool is shared: the asking thread, the queue and the main-thread
// download each hold it, and the last to let go returns it to the pool (which then runs its
// reset action), from whichever thread that is. So a record is never reused while anything
// still refers to it, even when the asking task ends early.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/containers/object_pool.h"

namespace artifact::patch {

template <class T>
class LockedPool {
 public:
  using Action = typename Kestrune::Utilities::ObjectPool<T>::Action;

  LockedPool(int32_t initialRoom, Action onReset) : pool_(initialRoom, 0, std::move(onReset)) {}
  LockedPool(const LockedPool&) = delete;
  LockedPool& operator=(const LockedPool&) = delete;

  // An idle record, or a new one; it goes back to this pool when its last holder lets go. The
  // pool must outlive its records.
  std::shared_ptr<T> Take() {
    std::unique_ptr<T> record;
    {
      std::lock_guard lock(mutex_);
      record = pool_.New();
    }
    return std::shared_ptr<T>(record.release(), [this](T* back) { Return(back); });
  }

  int32_t IdleCount() const {
    std::lock_guard lock(mutex_);
    return pool_.Count();
  }

 private:
  void Return(T* record) {
    std::unique_ptr<T> owned(record);
    std::lock_guard lock(mutex_);
    pool_.Store(std::move(owned));
  }

  mutable std::mutex mutex_;
  Kestrune::Utilities::ObjectPool<T> pool_;
};

template <class T>
class LockedQueue {
 public:
  LockedQueue() = default;
  LockedQueue(const LockedQueue&) = delete;
  LockedQueue& operator=(const LockedQueue&) = delete;

  void Append(std::shared_ptr<T> record) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(record));
  }

  // Everything queued, oldest first.
  std::vector<std::shared_ptr<T>> TakeAll() {
    std::vector<std::shared_ptr<T>> taken;
    std::lock_guard lock(mutex_);
    taken.swap(items_);
    return taken;
  }

  size_t Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<T>> items_;
};

}  // namespace artifact::patch
