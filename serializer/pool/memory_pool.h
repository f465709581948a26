#pragma once
// Memory pools: per-type containers that hand out instances (arrays of a length, lists of a
// capacity, objects of a class) and take them back for reuse.
//
// C++ forms (serializer.h): a container of arrays of E is an IMemoryPoolContainer<std::vector<E>>,
// of lists an IMemoryPoolContainer<vorta::List<E>>, of a class C an
// IMemoryPoolContainer<std::shared_ptr<C>>. Arrays and lists move in and out by value, so a
// pooled buffer is never held by the pool and a caller at once. Class instances are shared: a
// second release of an instance still in the pool is refused with InvalidOperationError, by
// the in-pool flag of a class derived from PoolTracked in every build, and in debug builds by
// a set of held addresses for any other class.
//
// A class's "Initialize" operation is the registry mark InitializeAttribute, which carries the
// function; attach it where the class is registered:
//   r.Class<Item>("Ns.Item", "m").Mark(InitializeAttribute::For<Item>(&Item::Initialize));
// A container runs it on every instance it hands out while enabled. The packet count of array
// and list containers of a type comes from the type's own MemoryPoolPacketCountAttribute mark,
// else from its kind (MemoryPoolUtil).
//
// Containers start disabled: they make new instances and ignore what is returned until the
// application sets Enabled. Main thread only, like the registry.
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/types/errors.h"
#include "engine/types/type_registry.h"
#include "serializer/util/array_util.h"

namespace Kestrune::Serializer {

template <class TClass = void>
class IMemoryPoolContainer;

template <>
class IMemoryPoolContainer<void> {
 public:
  virtual ~IMemoryPoolContainer() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool value) = 0;
};

template <class TClass>
class IMemoryPoolContainer : public IMemoryPoolContainer<> {
 public:
  using Callback = std::function<void(TClass&)>;
  virtual TClass NewInstance() = 0;
  virtual TClass NewInstance(int32_t capacity) = 0;
  virtual void ReleaseInstance(TClass instance) = 0;
  virtual const Callback& OnReset() const = 0;
  virtual void SetOnReset(Callback value) = 0;
  virtual const Callback& OnInitialize() const = 0;
  virtual void SetOnInitialize(Callback value) = 0;
};

class IMemoryPoolFactory {
 public:
  virtual ~IMemoryPoolFactory() = default;
  // The container for `type`, made on first request; null for a type that gets none.
  virtual IMemoryPoolContainer<>* FindMemoryPoolContainer(const vorta::Type* type) = 0;

  // Hands `obj` back to the container of TClass itself (not of obj's run-time type); nothing
  // for a missing obj or a type without a container.
  template <class TClass>
  void Release(TClass obj);
};

// Packet count (number of buckets) of the array and list containers of the marked type. A
// negative count counts as 0.
class MemoryPoolPacketCountAttribute : public vorta::Attribute {
 public:
  explicit MemoryPoolPacketCountAttribute(int32_t count) : Count(count) {}
  int32_t Count;
};

// The class's parameterless "Initialize" operation; `Run` takes the address of an instance of
// exactly the marked class.
class InitializeAttribute : public vorta::Attribute {
 public:
  explicit InitializeAttribute(std::function<void(void*)> run) : Run(std::move(run)) {}
  template <class C>
  static InitializeAttribute For(void (C::*method)()) {
    return InitializeAttribute([method](void* o) { (static_cast<C*>(o)->*method)(); });
  }
  std::function<void(void*)> Run;
};

// Base for classes whose pooled instances carry their own in-pool flag.
class PoolTracked {
 public:
  bool InPool() const { return mInPool; }

 private:
  template <class>
  friend class ClassMemoryPoolContainer;
  bool mInPool = false;
};

}  // namespace Kestrune::Serializer

namespace Kestrune::Serializer::MemoryPool {

template <class C>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};
template <class C>
struct IsListForm : std::false_type {};
template <class E>
struct IsListForm<vorta::List<E>> : std::true_type {};

class MemoryPoolUtil {
 public:
  // The type's own MemoryPoolPacketCountAttribute count (0 when negative), else by kind, an
  // enumeration counting as its underlying type: bool, sbyte, byte 256; char, short, ushort
  // 128; everything else 64.
  template <class TElement>
  static int32_t GetArrayPacketSize() {
    if (const vorta::Type* type = vorta::TypeRegistry::Global().Find<TElement>()) {
      if (const auto* mark =
              vorta::FindAttribute<MemoryPoolPacketCountAttribute>(type->Attributes())) {
        return mark->Count < 0 ? 0 : mark->Count;
      }
    }
    using K = typename Underlying<TElement>::type;
    if constexpr (std::is_same_v<K, bool> || std::is_same_v<K, int8_t> ||
                  std::is_same_v<K, uint8_t>) {
      return 256;
    } else if constexpr (std::is_same_v<K, char16_t> || std::is_same_v<K, int16_t> ||
                         std::is_same_v<K, uint16_t>) {
      return 128;
    } else {
      return 64;
    }
  }

 private:
  template <class T, bool = std::is_enum_v<T>>
  struct Underlying {
    using type = T;
  };
  template <class T>
  struct Underlying<T, true> {
    using type = std::underlying_type_t<T>;
  };
};

// Array and list containers: one class serves both; C is std::vector<E> or vorta::List<E>. An
// array is sized by its length, a list by its capacity.
template <class C>
class CollectionMemoryPoolContainer final : public IMemoryPoolContainer<C> {
  using E = typename C::value_type;
  using Callback = typename IMemoryPoolContainer<C>::Callback;

 public:
  struct PoolBucket {
    std::vector<C> Pool;
    int32_t PoolCount = 0;
  };

  // A list's default capacity.
  C NewInstance() override {
    if constexpr (IsListForm<C>::value) {
      return NewInstance(4);
    } else {
      throw vorta::InvalidOperationError("");
    }
  }
  C NewInstance(int32_t capacity) override {
    if (mEnabled) {
      if (PoolBucket* bucket = FindBucket(capacity); bucket && bucket->PoolCount > 0) {
        --bucket->PoolCount;
        return std::move(bucket->Pool[size_t(bucket->PoolCount)]);
      }
    }
    if (capacity < 0) throw vorta::ArgumentError("negative capacity", "capacity");
    C made;
    if constexpr (IsListForm<C>::value) {
      made.reserve(size_t(capacity));
    } else {
      made.resize(size_t(capacity));
    }
    if (mOnInitialize) mOnInitialize(made);
    return made;
  }
  void ReleaseInstance(C instance) override {
    if (!mEnabled) return;
    PoolBucket* bucket = FindBucket(SizeOf(instance));
    if (!bucket) return;
    if (mOnReset) mOnReset(instance);
    Utilities::ArrayUtil::EnsureCapacityDouble(bucket->Pool, bucket->PoolCount + 1);
    bucket->Pool[size_t(bucket->PoolCount)] = std::move(instance);
    ++bucket->PoolCount;
  }

  const Callback& OnReset() const override { return mOnReset; }
  void SetOnReset(Callback value) override { mOnReset = std::move(value); }
  const Callback& OnInitialize() const override { return mOnInitialize; }
  void SetOnInitialize(Callback value) override { mOnInitialize = std::move(value); }
  bool Enabled() const override { return mEnabled; }
  // Enabling makes the buckets once; disabling keeps them and what they hold.
  void SetEnabled(bool value) override {
    if (value && !mPoolBuckets) {
      mPoolBuckets = std::make_unique<std::vector<PoolBucket>>(
          size_t(MemoryPoolUtil::GetArrayPacketSize<E>()));
    }
    mEnabled = value;
  }

  // Held instances of that length or capacity (tests, statistics).
  int32_t HeldCount(int32_t capacity) const {
    const PoolBucket* bucket =
        const_cast<CollectionMemoryPoolContainer*>(this)->FindBucket(capacity);
    return bucket ? bucket->PoolCount : 0;
  }

 private:
  static int32_t SizeOf(const C& instance) {
    const size_t size = IsListForm<C>::value ? instance.capacity() : instance.size();
    return size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
  }
  // The bucket of that length or capacity; null when it has none.
  PoolBucket* FindBucket(int32_t capacity) {
    if (!mPoolBuckets || capacity < 0 || size_t(capacity) >= mPoolBuckets->size()) return nullptr;
    return &(*mPoolBuckets)[size_t(capacity)];
  }

  std::unique_ptr<std::vector<PoolBucket>> mPoolBuckets;
  Callback mOnReset;
  Callback mOnInitialize;
  bool mEnabled = false;
};

template <class TElement>
using ArrayMemoryPoolContainer = CollectionMemoryPoolContainer<std::vector<TElement>>;
template <class TElement>
using ListMemoryPoolContainer = CollectionMemoryPoolContainer<vorta::List<TElement>>;

}  // namespace Kestrune::Serializer::MemoryPool

namespace Kestrune::Serializer {

template <class TClass>
class ClassMemoryPoolContainer final : public IMemoryPoolContainer<std::shared_ptr<TClass>> {
  using Ptr = std::shared_ptr<TClass>;
  using Callback = typename IMemoryPoolContainer<Ptr>::Callback;
  static constexpr bool kTracked = std::is_base_of_v<PoolTracked, TClass>;

 public:
  Ptr NewInstance() override {
    if (!mEnabled) return std::make_shared<TClass>();
    Ptr instance;
    if (mSavedPoolCount > 0) {
      --mSavedPoolCount;
      instance = std::move(mSavedPool[size_t(mSavedPoolCount)]);
      Unmark(*instance);
    } else {
      instance = std::make_shared<TClass>();
      if (mOnInitialize) mOnInitialize(instance);
    }
    if (mInitialize) mInitialize(instance.get());
    return instance;
  }
  Ptr NewInstance(int32_t) override { throw vorta::InvalidOperationError(""); }
  void ReleaseInstance(Ptr instance) override {
    if (!instance || !mEnabled) return;
    if (IsHeld(*instance)) throw vorta::InvalidOperationError("instance is already in the pool");
    if (mOnReset) mOnReset(instance);
    Utilities::ArrayUtil::EnsureCapacityDouble(mSavedPool, mSavedPoolCount + 1);
    Mark(*instance);
    mSavedPool[size_t(mSavedPoolCount)] = std::move(instance);
    ++mSavedPoolCount;
  }

  const Callback& OnReset() const override { return mOnReset; }
  void SetOnReset(Callback value) override { mOnReset = std::move(value); }
  const Callback& OnInitialize() const override { return mOnInitialize; }
  void SetOnInitialize(Callback value) override { mOnInitialize = std::move(value); }
  bool Enabled() const override { return mEnabled; }
  // Enabling binds the class's Initialize mark once; disabling keeps it and the held instances.
  void SetEnabled(bool value) override {
    if (value && !mInitialize) {
      const vorta::Type* type = vorta::TypeRegistry::Global().Find<TClass>();
      if (type) {
        if (const auto* mark = vorta::FindAttribute<InitializeAttribute>(type->Attributes())) {
          mInitialize = mark->Run;
        }
      }
    }
    mEnabled = value;
  }

  int32_t HeldCount() const { return mSavedPoolCount; }

 private:
  bool IsHeld(const TClass& instance) const {
    if constexpr (kTracked) {
      return instance.PoolTracked::mInPool;
    } else {
#ifndef NDEBUG
      return mHeld.count(&instance) != 0;
#else
      (void)instance;
      return false;
#endif
    }
  }
  void Mark(TClass& instance) {
    if constexpr (kTracked) {
      instance.PoolTracked::mInPool = true;
    } else {
#ifndef NDEBUG
      mHeld.insert(&instance);
#else
      (void)instance;
#endif
    }
  }
  void Unmark(TClass& instance) {
    if constexpr (kTracked) {
      instance.PoolTracked::mInPool = false;
    } else {
#ifndef NDEBUG
      mHeld.erase(&instance);
#else
      (void)instance;
#endif
    }
  }

  std::vector<Ptr> mSavedPool;
  int32_t mSavedPoolCount = 0;
  std::function<void(void*)> mInitialize;
  Callback mOnReset;
  Callback mOnInitialize;
  bool mEnabled = false;
#ifndef NDEBUG
  std::unordered_set<const TClass*> mHeld;
#endif
};

namespace MemoryPool {

// How to make the container of a type known only by its descriptor: recorded per type while
// the C++ type is known (RecordContainerMaker, and the typed lookups below do it on demand).
using ContainerMaker = std::unique_ptr<IMemoryPoolContainer<>> (*)();

class ContainerMakers {
 public:
  static ContainerMakers& Shared();
  void Set(const vorta::Type* type, ContainerMaker maker) { mMakers[type] = maker; }
  ContainerMaker Find(const vorta::Type* type) const {
    auto it = mMakers.find(type);
    return it == mMakers.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<const vorta::Type*, ContainerMaker> mMakers;
};

// The container kind of the form TClass: arrays and lists by element, a class by itself; void
// for anything else (a struct or primitive gets no container).
template <class TClass>
struct ContainerOf {
  using type = void;
};
template <class E>
struct ContainerOf<std::vector<E>> {
  using type = ArrayMemoryPoolContainer<E>;
};
template <class E>
struct ContainerOf<vorta::List<E>> {
  using type = ListMemoryPoolContainer<E>;
};
template <class C>
struct ContainerOf<std::shared_ptr<C>> {
  using type = ClassMemoryPoolContainer<C>;
};

template <class TClass>
void RecordContainerMaker(ContainerMakers& makers = ContainerMakers::Shared()) {
  using Container = typename ContainerOf<TClass>::type;
  if constexpr (!std::is_void_v<Container>) {
    const vorta::Type* type = vorta::TypeRegistry::Global().Find<TClass>();
    if (type && !makers.Find(type)) {
      makers.Set(type, [] { return std::unique_ptr<IMemoryPoolContainer<>>(new Container()); });
    }
  }
}

class MemoryPoolFactory : public IMemoryPoolFactory {
 public:
  // The parameter list of the constructor the makers use (none).
  static const std::vector<const vorta::Type*> EMPTY_TYPES;

  explicit MemoryPoolFactory(ContainerMakers& makers = ContainerMakers::Shared())
      : mMakers(&makers) {}
  MemoryPoolFactory(const MemoryPoolFactory&) = delete;
  MemoryPoolFactory& operator=(const MemoryPoolFactory&) = delete;

  // 1. the map; 2. a closed list, 3. an array of any rank, 4. a class: a new, disabled
  // container of its kind, kept in the map; 5. anything else (a struct, a primitive, a type
  // without a recorded maker): null, and nothing is kept.
  IMemoryPoolContainer<>* FindMemoryPoolContainer(const vorta::Type* type) override;

  // New, disabled array and list containers of T, replacing any held under T[] and List<T>.
  template <class T>
  void Register() {
    auto& registry = vorta::TypeRegistry::Global();
    RecordContainerMaker<std::vector<T>>(*mMakers);
    RecordContainerMaker<vorta::List<T>>(*mMakers);
    mPoolDic[registry.Of<std::vector<T>>()] = std::make_unique<ArrayMemoryPoolContainer<T>>();
    mPoolDic[registry.Of<vorta::List<T>>()] = std::make_unique<ListMemoryPoolContainer<T>>();
  }

 private:
  std::unordered_map<const vorta::Type*, std::unique_ptr<IMemoryPoolContainer<>>> mPoolDic;
  ContainerMakers* mMakers;
};

}  // namespace MemoryPool

// The typed view of the container of TClass (recording its maker where none is), or null
// when there is none or it is of another kind.
template <class TClass>
IMemoryPoolContainer<TClass>* FindMemoryPoolContainer(IMemoryPoolFactory& factory) {
  MemoryPool::RecordContainerMaker<TClass>();
  const vorta::Type* type = vorta::TypeRegistry::Global().Find<TClass>();
  if (!type) return nullptr;
  return dynamic_cast<IMemoryPoolContainer<TClass>*>(factory.FindMemoryPoolContainer(type));
}

template <class TClass>
void IMemoryPoolFactory::Release(TClass obj) {
  if constexpr (std::is_constructible_v<bool, const TClass&>) {
    if (!obj) return;
  }
  if (auto* container = Kestrune::Serializer::FindMemoryPoolContainer<TClass>(*this)) {
    container->ReleaseInstance(std::move(obj));
  }
}

}  // namespace Kestrune::Serializer
