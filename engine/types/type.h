#pragma once
// Run-time type information: one immutable descriptor per type, owned by a TypeRegistry
// (type_registry.h, which also says how to register types). A `const Type*` is the type's
// identity; null stands for "no type".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace vorta {

class Type;
class TypeRegistry;
template <class V>
struct TypeOf;

// An annotation on a type or a property. Derive marks from it; readers look for them with
// `Has<A>()` / `Get<A>()` (a derived mark also counts as its base).
class Attribute {
 public:
  virtual ~Attribute() = default;
};

// The property is left out of serialization.
class IgnoreDataMemberAttribute : public Attribute {};
// The property is left out of serialization (field form of the same mark).
class NonSerializedAttribute : public Attribute {};
// The property is a data member; `Order` (-1 when not given) ranks it when sorting is on.
class DataMemberAttribute : public Attribute {
 public:
  explicit DataMemberAttribute(int order = -1) : Order(order) {}
  int Order;
};

using AttributeList = std::vector<std::shared_ptr<const Attribute>>;

template <class A>
const A* FindAttribute(const AttributeList& list) {
  for (const auto& a : list) {
    if (auto* hit = dynamic_cast<const A*>(a.get())) return hit;
  }
  return nullptr;
}

// A value of any registered type together with its exact type. Value types and text are held
// as a copy; class instances by shared reference. A default Boxed is the missing value (null).
// Typed access (`As<V>()`) is defined in type_registry.h.
class Boxed {
 public:
  Boxed() = default;
  Boxed(const Type* type, std::shared_ptr<void> value) : type_(type), value_(std::move(value)) {}

  bool IsNull() const { return type_ == nullptr; }
  explicit operator bool() const { return type_ != nullptr; }
  const Type* GetType() const { return type_; }
  // Address of the value, or of the object, of exactly GetType(); null when missing.
  void* Address() const { return value_.get(); }
  const std::shared_ptr<void>& Holder() const { return value_; }

  // V as registered: a value type or text (exact type, copied out), std::shared_ptr<T> for a
  // class (T or a base of the object's class), Boxed itself. Raises InvalidCastError for a
  // value of another type and NullReferenceError for a missing value where V cannot be empty.
  template <class V>
  V As() const;

  // Same object (reference types) or same held address (value types).
  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.type_ == b.type_ && a.value_ == b.value_;
  }

 private:
  const Type* type_ = nullptr;
  std::shared_ptr<void> value_;
};

namespace detail {
struct AccessorBase {
  virtual ~AccessorBase() = default;
};
// Typed access to one property. `object` is the address of an instance of the property's
// declaring type (Type::CastTo gives it for an instance of a derived class).
template <class V>
struct TypedAccessor : AccessorBase {
  std::function<V(const void* object)> get;
  std::function<void(void* object, V value)> set;
  // The stored value itself when the property is over a field (empty otherwise), so a large
  // value such as a collection can be read or refilled in place.
  std::function<V*(void* object)> field;
};
// Element access of an array or list type; `container` is the address of its C++ form.
struct ElementAccess {
  std::function<std::size_t(const void* container)> length;
  std::function<Boxed(const void* container, std::size_t index)> get;
  std::function<void(void* container, std::size_t index, const Boxed& value)> set;
  std::function<Boxed(std::size_t length)> make;
};
}  // namespace detail

// One public instance property of a class or struct.
class PropertyInfo {
 public:
  const std::string& Name() const { return name_; }
  const Type* PropertyType() const { return type_; }
  const Type* DeclaringType() const { return declaring_; }
  bool CanRead() const { return bool(getBoxed_); }
  bool CanWrite() const { return bool(setBoxed_); }
  bool HasPublicGetter() const { return CanRead() && publicGetter_; }
  bool HasPublicSetter() const { return CanWrite() && publicSetter_; }
  // Annotations in declaration order.
  const AttributeList& Attributes() const { return attributes_; }
  template <class A>
  const A* Get() const {
    return FindAttribute<A>(attributes_);
  }
  template <class A>
  bool Has() const {
    return Get<A>() != nullptr;
  }

  // The typed getter/setter pair when the property's C++ type is exactly V, else null.
  template <class V>
  const detail::TypedAccessor<V>* Accessor() const {
    return dynamic_cast<const detail::TypedAccessor<V>*>(typed_.get());
  }

  // Untyped access; `target` is an instance of the declaring type or of a class derived from
  // it. Raise NullReferenceError for a missing target, InvalidCastError for one of another
  // type, InvalidOperationError when the property cannot be read (written).
  Boxed GetValue(const Boxed& target) const;
  void SetValue(const Boxed& target, const Boxed& value) const;

 private:
  friend class TypeRegistry;
  template <class T>
  friend class TypeBuilder;
  void* Target(const Boxed& target) const;

  std::string name_;
  const Type* type_ = nullptr;
  const Type* declaring_ = nullptr;
  bool publicGetter_ = true;
  bool publicSetter_ = true;
  AttributeList attributes_;
  std::shared_ptr<const detail::AccessorBase> typed_;
  std::function<Boxed(const void*)> getBoxed_;
  std::function<void(void*, const Boxed&)> setBoxed_;
};

// Rank of a property in data-member order: its DataMember order (-1 when the mark gives none),
// 0 without the mark.
int DataMemberOrder(const PropertyInfo& property);
// Sorts by data-member rank, then by name with `nameLess` (ordinal when empty).
void SortByDataMemberOrder(
    std::vector<const PropertyInfo*>& properties,
    const std::function<bool(std::string_view, std::string_view)>& nameLess = {});

enum class TypeKind : std::uint8_t {
  Primitive,  // bool, char, the integers, the floats, decimal
  Enum,
  Class,   // reference types: text, object, every registered class
  Struct,  // value types other than primitives and enums
  Interface,
  Array,
  GenericParameter,  // a parameter of a generic definition
};

class Type {
 public:
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  TypeRegistry& Registry() const { return *registry_; }
  TypeKind Kind() const { return kind_; }
  // Namespace of the type (of the outermost enclosing type for a nested one); may be empty.
  const std::string& Namespace() const { return ns_; }
  // Own name; a generic type's carries the arity mark "`N" (N: the parameters it declares).
  const std::string& Name() const { return name_; }
  // Namespace, enclosing types ("+") and own name: "Ns.Outer+Inner`1". Arrays and closed
  // generic types have no such name of their own: it is that of the element or definition.
  const std::string& QualifiedName() const { return qualified_; }
  // Module that holds the type; for an array that of its element, for a closed generic type
  // that of its definition.
  const std::string& Module() const;
  bool IsCoreLibrary() const;

  const Type* DeclaringType() const { return declaring_; }
  bool IsNested() const { return declaring_ != nullptr; }
  const Type* BaseType() const { return base_; }
  const Type* UnderlyingType() const { return underlying_; }  // enums only

  bool IsArray() const { return kind_ == TypeKind::Array; }
  int ArrayRank() const { return rank_; }
  const Type* ElementType() const { return element_; }

  // A generic definition or a type closed over arguments.
  bool IsGenericType() const { return !arguments_.empty(); }
  bool IsGenericTypeDefinition() const { return isDefinition_; }
  bool IsGenericParameter() const { return kind_ == TypeKind::GenericParameter; }
  int GenericParameterPosition() const { return position_; }
  // A definition's parameters (those of its enclosing types first) or a closed type's arguments.
  const std::vector<const Type*>& GenericArguments() const { return arguments_; }
  // The definition a closed type was made from; a definition is its own.
  const Type* GenericTypeDefinition() const { return definition_; }

  bool IsEnum() const { return kind_ == TypeKind::Enum; }
  bool IsInterface() const { return kind_ == TypeKind::Interface; }
  bool IsValueType() const {
    return kind_ == TypeKind::Primitive || kind_ == TypeKind::Enum || kind_ == TypeKind::Struct;
  }
  // A reference type that is not an interface: text, object, classes, arrays, generic classes.
  bool IsClass() const { return kind_ == TypeKind::Class || kind_ == TypeKind::Array; }
  bool IsPrimitive() const { return kind_ == TypeKind::Primitive; }

  // Strictly derived from `other` through the base chain.
  bool IsSubclassOf(const Type* other) const;
  // This type, or one derived from it: a value of `other` may stand where this type is asked.
  bool IsAssignableFrom(const Type* other) const;

  // Public instance properties: those of the base classes first, then the type's own, each in
  // declaration order.
  std::vector<const PropertyInfo*> Properties() const;
  const std::vector<PropertyInfo>& DeclaredProperties() const { return properties_; }
  // The property with exactly that name (the most derived one), or null.
  const PropertyInfo* FindProperty(std::string_view name) const;

  const AttributeList& Attributes() const { return attributes_; }
  template <class A>
  bool Has() const {
    return FindAttribute<A>(attributes_) != nullptr;
  }

  // The C++ type bound to this descriptor, when there is one.
  const std::optional<std::type_index>& CppType() const { return cpp_; }
  // A new instance made with the parameterless constructor (a default value for value types).
  bool CanCreate() const { return bool(make_); }
  Boxed Create() const;  // InvalidOperationError when !CanCreate()

  // Address of the same object as an instance of `target` (this type or a base of it), or
  // null when `target` is not this type or one of its bases.
  void* CastTo(void* object, const Type* target) const;

  // Elements of an array or list bound to its C++ form (std::vector<E>, vorta::List<E>). A
  // missing container has length 0; an index out of range raises ArgumentError, a value of
  // another type InvalidCastError; on a type without element access every call raises
  // InvalidOperationError. NewArray makes a container of `length` default elements.
  bool HasElementAccess() const { return bool(elements_); }
  std::size_t ElementCount(const Boxed& container) const;
  Boxed GetElement(const Boxed& container, std::size_t index) const;
  void SetElement(const Boxed& container, std::size_t index, const Boxed& value) const;
  Boxed NewArray(std::size_t length) const;

  // The array of this type with the given rank, or this type closed over `args`; made once
  // and kept. Null when not possible (rank < 1, arrays nested deeper than
  // TypeRegistry::kMaxArrayDepth, not a definition, wrong argument count).
  const Type* MakeArrayType(int rank = 1) const;
  const Type* MakeGenericType(const std::vector<const Type*>& args) const;

 private:
  friend class TypeRegistry;
  template <class T>
  friend class TypeBuilder;
  template <class V>
  friend struct TypeOf;
  explicit Type(TypeRegistry* registry) : registry_(registry) {}

  TypeRegistry* registry_;
  TypeKind kind_ = TypeKind::Class;
  std::string ns_, name_, qualified_, module_;
  const Type* declaring_ = nullptr;
  const Type* base_ = nullptr;
  void* (*toBase_)(void*) = nullptr;  // converts an instance address to one of base_
  const Type* underlying_ = nullptr;
  const Type* element_ = nullptr;
  int rank_ = 0;
  bool isDefinition_ = false;
  int position_ = -1;
  std::vector<const Type*> arguments_;
  const Type* definition_ = nullptr;
  std::vector<PropertyInfo> properties_;
  AttributeList attributes_;
  std::optional<std::type_index> cpp_;
  std::function<Boxed()> make_;
  std::shared_ptr<const detail::ElementAccess> elements_;
};

}  // namespace vorta
