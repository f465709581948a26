#pragma once
// The type registry: the program's run-time type information. It holds a descriptor (type.h)
// for every type registered with it, in registration order, and makes array types and closed
// generic types from them on demand. There is no scanning: each folder exports a function
// `Register<Folder>Types(vorta::TypeRegistry&)` that the executable (client/, each test
// program) calls once at start, before anything looks types up.
//
// Registering a class from another folder:
//
//   namespace Ns { struct Item { int32_t Id = 0; std::string Name; }; }
//   struct Derived : Ns::Item { std::shared_ptr<Ns::Item> Next; };
//
//   void RegisterBundlesTypes(vorta::TypeRegistry& r) {
//     r.Class<Ns::Item>("Ns.Item", "bundles")          // qualified name, module
//         .Property("Id", &Ns::Item::Id)
//         .Property("Name", &Ns::Item::Name).With(SomeMark{});
//     r.Class<Derived>("Ns.Derived", "bundles").Base<Ns::Item>()
//         .Property("Next", &Derived::Next);
//   }
//
// Names: "Ns.Outer+Inner" registers a type nested in the registered "Ns.Outer"; "Ns.Box`1"
// (through GenericDefinition) a generic definition with one parameter of its own. A name may
// be registered once only (without its module: the name is what serializer streams store),
// and a C++ type bound once only; both raise InvalidOperationError.
//
// C++ forms of the registered types: the type itself for value types and text (std::string),
// std::shared_ptr<T> for a reference to a class instance, std::vector<E> for the array of E,
// vorta::List<E> for the list of E, vorta::Boxed for the root type "Vorta.Object". Types used
// by a property are registered before the property is declared.
//
// The registry is not locked: register on the main thread before other threads start.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/types/errors.h"
#include "engine/types/list.h"
#include "engine/types/type.h"

namespace vorta {

// The types every registry holds from construction, all in the core module.
enum class BuiltIn {
  Boolean,
  Char,
  SByte,
  Byte,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Single,
  Double,
  Decimal,
  String,
  Object,
  Void,
  ListDefinition,
};

template <class T>
class TypeBuilder;

class TypeRegistry {
 public:
  TypeRegistry();
  ~TypeRegistry();
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;

  // The process-wide registry that Register<Folder>Types fills and the serializer reads.
  static TypeRegistry& Global();

  // Module of the built-in types; their names carry no module when written with one.
  static constexpr std::string_view kCoreModule = "vorta.core";
  // Deepest nesting of arrays of arrays ("T[][]" is 2). Each level keeps its full name, so an
  // unbounded chain from a long type name would grow with the square of its length.
  static constexpr int kMaxArrayDepth = 32;

  // --- registration ---------------------------------------------------------------------
  template <class T>
  TypeBuilder<T> Class(std::string_view name, std::string_view module);
  template <class T>
  TypeBuilder<T> Struct(std::string_view name, std::string_view module);
  template <class E>
  const Type& Enum(std::string_view name, std::string_view module);
  const Type& Interface(std::string_view name, std::string_view module);
  // A generic definition. `parameterNames` names the parameters it declares itself (default
  // "T", "T1", ...); those of the enclosing definition come first in GenericArguments().
  const Type& GenericDefinition(std::string_view name, std::string_view module,
                                std::vector<std::string> parameterNames = {},
                                TypeKind kind = TypeKind::Class);
  // Binds the C++ class T to `definition` closed over `args` (to give it properties).
  template <class T>
  TypeBuilder<T> Closed(const Type& definition, const std::vector<const Type*>& args);

  // --- lookup ---------------------------------------------------------------------------
  // Named types and generic definitions, in registration order (built-ins first).
  const std::vector<const Type*>& Types() const { return types_; }
  // The named type or definition with that qualified name (no module), or null.
  const Type* FindByName(std::string_view qualifiedName) const;
  // Grows by one with every registration, so caches over Types() can tell they are stale.
  std::uint64_t Version() const { return types_.size(); }
  const Type* BuiltInType(BuiltIn which) const { return builtIns_[static_cast<int>(which)]; }
  const Type* Find(std::type_index cpp) const;
  // The descriptor of the C++ type V (see the forms above), making array and list types as
  // needed; null (Find) or InvalidOperationError (Of) when V or a part of it is unregistered.
  template <class V>
  const Type* Find();
  template <class V>
  const Type* Of();

  const Type* MakeArrayType(const Type& element, int rank) const;
  const Type* MakeGenericType(const Type& definition, const std::vector<const Type*>& args) const;

  // A boxed copy of a value, or a reference to a class instance under its own class.
  template <class V>
  Boxed Box(const V& value);

 private:
  template <class T>
  friend class TypeBuilder;
  template <class V>
  friend struct TypeOf;

  Type& Declare(std::string_view name, std::string_view module, TypeKind kind, int* ownArity);
  void RequireUnbound(std::type_index cpp, std::string_view name) const;
  Type& NewType() const;
  void Bind(Type& type, std::type_index cpp) const;
  void BuiltIns();

  mutable std::deque<std::unique_ptr<Type>> store_;
  std::vector<const Type*> types_;
  std::map<std::string, const Type*, std::less<>> names_;
  mutable std::unordered_map<std::type_index, const Type*> cpp_;
  mutable std::map<std::pair<const Type*, int>, const Type*> arrays_;
  mutable std::map<std::pair<const Type*, std::vector<const Type*>>, const Type*> closed_;
  std::vector<const Type*> builtIns_;
};

// Resolves the C++ form V to its descriptor (see TypeRegistry::Find<V>).
template <class V>
struct TypeOf {
  static const Type* Get(TypeRegistry& r) { return r.Find(typeid(V)); }
};
template <class T>
struct TypeOf<std::shared_ptr<T>> {
  static const Type* Get(TypeRegistry& r) { return TypeOf<std::remove_cv_t<T>>::Get(r); }
};
template <class E>
struct TypeOf<std::vector<E>> {
  static const Type* Get(TypeRegistry& r) {
    if (const Type* t = r.Find(typeid(std::vector<E>))) return t;
    const Type* element = TypeOf<E>::Get(r);
    if (!element) return nullptr;
    const Type* array = r.MakeArrayType(*element, 1);
    if (!array) return nullptr;
    Bound<std::vector<E>>(r, array);
    return array;
  }
  template <class C>
  static void Bound(TypeRegistry& r, const Type* t) {
    Type& m = const_cast<Type&>(*t);
    if (m.CppType()) return;  // another C++ form already stands for it
    r.Bind(m, typeid(C));
    m.make_ = [t] { return Boxed(t, std::make_shared<C>()); };
    auto access = std::make_shared<detail::ElementAccess>();
    access->length = [](const void* c) { return static_cast<const C*>(c)->size(); };
    access->get = [&r](const void* c, std::size_t i) {
      const E element = (*static_cast<const C*>(c))[i];  // a copy: std::vector<bool> has proxies
      return r.Box(element);
    };
    access->set = [](void* c, std::size_t i, const Boxed& v) {
      (*static_cast<C*>(c))[i] = v.As<E>();
    };
    access->make = [t](std::size_t n) { return Boxed(t, std::make_shared<C>(n)); };
    m.elements_ = std::move(access);
  }
};
template <class E>
struct TypeOf<List<E>> {
  static const Type* Get(TypeRegistry& r) {
    if (const Type* t = r.Find(typeid(List<E>))) return t;
    const Type* element = TypeOf<E>::Get(r);
    if (!element) return nullptr;
    const Type* list = r.MakeGenericType(*r.BuiltInType(BuiltIn::ListDefinition), {element});
    TypeOf<std::vector<E>>::template Bound<List<E>>(r, list);
    return list;
  }
};

template <class V>
const Type* TypeRegistry::Find() {
  return TypeOf<std::remove_cv_t<V>>::Get(*this);
}

template <class V>
const Type* TypeRegistry::Of() {
  const Type* t = Find<V>();
  if (!t) throw InvalidOperationError(std::string("type not registered: ") + typeid(V).name());
  return t;
}

namespace detail {
template <class V>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
// C++ forms whose missing value reads back as an empty one.
template <class V>
struct IsEmptyable : std::false_type {};
template <>
struct IsEmptyable<std::string> : std::true_type {};
template <class E>
struct IsEmptyable<std::vector<E>> : std::true_type {};
template <class E>
struct IsEmptyable<List<E>> : std::true_type {};
}  // namespace detail

template <class V>
Boxed TypeRegistry::Box(const V& value) {
  if constexpr (std::is_same_v<V, Boxed>) {
    return value;
  } else if constexpr (detail::IsSharedPtr<V>::value) {
    using T = std::remove_cv_t<typename V::element_type>;
    if (!value) return {};
    if constexpr (std::is_polymorphic_v<T>) {
      if (const Type* exact = Find(typeid(*value))) {
        return Boxed(exact, std::shared_ptr<void>(
                                value, const_cast<void*>(dynamic_cast<const void*>(value.get()))));
      }
    }
    return Boxed(Of<T>(), std::shared_ptr<void>(value, const_cast<T*>(value.get())));
  } else {
    return Boxed(Of<V>(), std::make_shared<V>(value));
  }
}

template <class V>
V Boxed::As() const {
  if constexpr (std::is_same_v<V, Boxed>) {
    return *this;
  } else if constexpr (detail::IsSharedPtr<V>::value) {
    using T = std::remove_cv_t<typename V::element_type>;
    if (IsNull()) return nullptr;
    void* p = type_->CastTo(value_.get(), type_->Registry().template Of<T>());
    if (!p) throw InvalidCastError("cannot cast " + type_->QualifiedName());
    return std::shared_ptr<T>(value_, static_cast<T*>(p));
  } else {
    if (IsNull()) {
      if constexpr (detail::IsEmptyable<V>::value) {
        return V{};
      } else {
        throw NullReferenceError("missing value");
      }
    }
    if (type_->CppType() != std::type_index(typeid(V))) {
      throw InvalidCastError("cannot cast " + type_->QualifiedName());
    }
    return *static_cast<const V*>(value_.get());
  }
}

// Adds base class, annotations and properties to a type being registered.
template <class T>
class TypeBuilder {
 public:
  TypeBuilder(TypeRegistry& registry, Type& type) : registry_(&registry), type_(&type) {}

  const Type& type() const { return *type_; }
  operator const Type&() const { return *type_; }  // NOLINT: the builder stands for its type

  // T derives from the registered class B.
  template <class B>
  TypeBuilder& Base() {
    static_assert(std::is_base_of_v<B, T>, "Base<B>() needs T derived from B");
    type_->base_ = registry_->Of<B>();
    type_->toBase_ = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    return *this;
  }

  // An annotation on the type.
  template <class A>
  TypeBuilder& Mark(A attribute) {
    type_->attributes_.push_back(std::make_shared<const A>(std::move(attribute)));
    return *this;
  }

  // A public read-write property over a field.
  template <class V, class C = T>
  TypeBuilder& Property(std::string name, V C::*field) {
    return AddProperty<V>(
        std::move(name), [field](const T& o) { return o.*field; },
        [field](T& o, V v) { o.*field = std::move(v); },
        [field](void* o) { return &(static_cast<T*>(o)->*field); });
  }

  // A property over accessor functions; an empty getter or setter makes it write-only or
  // read-only.
  template <class V>
  TypeBuilder& Property(std::string name, std::function<V(const T&)> get,
                        std::function<void(T&, V)> set) {
    return AddProperty<V>(std::move(name), std::move(get), std::move(set), {});
  }

  // An annotation on the property declared last.
  template <class A>
  TypeBuilder& With(A attribute) {
    LastProperty().attributes_.push_back(std::make_shared<const A>(std::move(attribute)));
    return *this;
  }
  // The property declared last has a getter (setter) that is not public.
  TypeBuilder& NonPublicGetter() {
    LastProperty().publicGetter_ = false;
    return *this;
  }
  TypeBuilder& NonPublicSetter() {
    LastProperty().publicSetter_ = false;
    return *this;
  }

 private:
  friend class TypeRegistry;
  template <class V>
  TypeBuilder& AddProperty(std::string name, std::function<V(const T&)> get,
                           std::function<void(T&, V)> set, std::function<V*(void*)> field) {
    PropertyInfo p;
    p.name_ = std::move(name);
    p.type_ = registry_->Of<V>();
    p.declaring_ = type_;
    auto typed = std::make_shared<detail::TypedAccessor<V>>();
    TypeRegistry* r = registry_;
    if (get) {
      typed->get = [get](const void* o) { return get(*static_cast<const T*>(o)); };
      p.getBoxed_ = [get, r](const void* o) { return r->Box(get(*static_cast<const T*>(o))); };
    }
    if (set) {
      typed->set = [set](void* o, V v) { set(*static_cast<T*>(o), std::move(v)); };
      p.setBoxed_ = [set](void* o, const Boxed& v) { set(*static_cast<T*>(o), v.As<V>()); };
    }
    typed->field = std::move(field);
    p.typed_ = std::move(typed);
    type_->properties_.push_back(std::move(p));
    return *this;
  }
  PropertyInfo& LastProperty() {
    if (type_->properties_.empty()) throw InvalidOperationError("no property declared yet");
    return type_->properties_.back();
  }
  void BindMaker() {
    registry_->Bind(*type_, typeid(T));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      const Type* t = type_;
      type_->make_ = [t] { return Boxed(t, std::make_shared<T>()); };
    }
  }

  TypeRegistry* registry_;
  Type* type_;
};

template <class T>
TypeBuilder<T> TypeRegistry::Class(std::string_view name, std::string_view module) {
  static_assert(std::is_class_v<T>, "Class<T>() needs a class");
  RequireUnbound(typeid(T), name);
  TypeBuilder<T> b(*this, Declare(name, module, TypeKind::Class, nullptr));
  b.type_->base_ = BuiltInType(BuiltIn::Object);
  b.BindMaker();
  return b;
}

template <class T>
TypeBuilder<T> TypeRegistry::Struct(std::string_view name, std::string_view module) {
  static_assert(std::is_class_v<T> && std::is_copy_constructible_v<T>,
                "Struct<T>() needs a copyable class");
  RequireUnbound(typeid(T), name);
  TypeBuilder<T> b(*this, Declare(name, module, TypeKind::Struct, nullptr));
  b.BindMaker();
  return b;
}

template <class E>
const Type& TypeRegistry::Enum(std::string_view name, std::string_view module) {
  static_assert(std::is_enum_v<E>, "Enum<E>() needs an enumeration");
  RequireUnbound(typeid(E), name);
  TypeBuilder<E> b(*this, Declare(name, module, TypeKind::Enum, nullptr));
  b.type_->underlying_ = Of<std::underlying_type_t<E>>();
  b.BindMaker();
  return *b.type_;
}

template <class T>
TypeBuilder<T> TypeRegistry::Closed(const Type& definition, const std::vector<const Type*>& args) {
  const Type* t = MakeGenericType(definition, args);
  if (!t) throw InvalidOperationError("cannot close " + definition.QualifiedName());
  RequireUnbound(typeid(T), definition.QualifiedName());
  TypeBuilder<T> b(*this, const_cast<Type&>(*t));
  if (t->IsClass()) b.type_->base_ = BuiltInType(BuiltIn::Object);
  b.BindMaker();
  return b;
}

}  // namespace vorta
