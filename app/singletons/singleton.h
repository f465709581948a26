#pragma once
// Singleton<T>: a plain object made with T's parameterless constructor on first use of Inst.
// Create it on the main thread before worker threads use it.
#include <memory>

template <class T>
class Singleton {
 public:
  virtual ~Singleton() = default;

  static T& Inst() {
    if (!mInst) {
      mInst = std::make_unique<T>();
      static_cast<Singleton&>(*mInst).Init();
    }
    return *mInst;
  }

  static bool IsExist() { return mInst != nullptr; }

  // Calls OnDestoryInst, then drops the instance.
  static void DestroyInst() {
    if (!mInst) return;
    static_cast<Singleton&>(*mInst).OnDestoryInst();
    mInst.reset();
  }

  virtual void Init() {}
  virtual void OnDestoryInst() {}

 protected:
  inline static std::unique_ptr<T> mInst;
};
