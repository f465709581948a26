/*
 * Builds run-time type descriptors and answers questions about them: inheritance, casts, element
 * access and property values. Named types pass through Declare, which parses and checks the name
 * before it enters names_ and types_; array types and closed generics are created on demand and
 * cached in arrays_ and closed_ instead. Descriptors refer to one another by raw pointer and are
 * owned by store_, so comparing addresses compares types within one registry. Object has to be
 * registered before other classes, because its descriptor becomes their base_.
 */
#include "engine/types/type_registry.h"

#include <algorithm>
#include <charconv>

namespace vorta {

namespace {

// Characters that the type name syntax gives a meaning to, and so may not stand in a name.
bool IsNameChar(char c) {
  switch (c) {
    case '[':
    case ']':
    case ',':
    case '+':
    case '`':
    case '*':
    case '&':
    case ' ':
    case '\t':
    case '\n':
    case '\r': return false;
    default: return true;
  }
}

// Dots may only separate non-empty parts: with allowDots "A.B" passes, while "A..B", ".A" and "A."
// fail.
bool IsValidIdentifierPath(std::string_view text, bool allowDots) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      // The leading dot was refused above, so i is at least 1 here and text[i - 1] exists.
      if (!allowDots || text[i - 1] == '.') return false;
    } else if (!IsNameChar(c)) {
      return false;
    }
  }
  return true;
}

// "[" + (rank - 1) commas + "]".
std::string ArraySuffix(int rank) {
  // Starts as rank + 1 commas, then overwrites both ends: rank 1 gives "[]", rank 3 gives "[,,]".
  // The rank must be at least 1, which MakeArrayType checks first.
  std::string s(size_t(rank + 1), ',');
  s.front() = '[';
  s.back() = ']';
  return s;
}

}  // namespace

// --- Type ---------------------------------------------------------------------------------

const std::string& Type::Module() const {
  // Arrays and closed generics have no module_ of their own, so the lookup recurses: an array of
  // lists goes to its element, then to the list definition.
  if (kind_ == TypeKind::Array) return element_->Module();
  if (kind_ == TypeKind::GenericParameter) return declaring_->Module();
  // A definition has itself as definition_; without the second test this call would recurse
  // forever.
  if (definition_ && definition_ != this) return definition_->Module();
  return module_;
}

bool Type::IsCoreLibrary() const { return Module() == TypeRegistry::kCoreModule; }

bool Type::IsSubclassOf(const Type* other) const {
  if (!other) return false;
  // Starts at base_, so a type is not a subclass of itself.
  for (const Type* b = base_; b; b = b->base_) {
    if (b == other) return true;
  }
  return false;
}

bool Type::IsAssignableFrom(const Type* other) const {
  if (!other) return false;
  // Object accepts every non-null type, including structs and interfaces, whose base_ chain does
  // not lead to it.
  if (other == this || this == registry_->BuiltInType(BuiltIn::Object)) return true;
  return other->IsSubclassOf(this);
}

// Lists the root's properties first and each type's in declaration order. A name declared in both
// a base and a derived class appears twice.
std::vector<const PropertyInfo*> Type::Properties() const {
  std::vector<const Type*> chain;
  for (const Type* t = this; t; t = t->base_) chain.push_back(t);
  std::vector<const PropertyInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const PropertyInfo& p : (*it)->properties_) out.push_back(&p);
  }
  return out;
}

const PropertyInfo* Type::FindProperty(std::string_view name) const {
  // Walks from the derived type upwards, the reverse of Properties(), so a redeclared name yields
  // the most derived property.
  for (const Type* t = this; t; t = t->base_) {
    for (const PropertyInfo& p : t->properties_) {
      if (p.Name() == name) return &p;
    }
  }
  return nullptr;
}

Boxed Type::Create() const {
  // make_ is empty for interfaces, generic definitions and abstract classes, and for the built-ins
  // Object, String, Decimal and Void.
  if (!make_) throw InvalidOperationError("cannot create an instance of " + qualified_);
  return make_();
}

// The object must be an instance whose own class is this type, since each toBase_ step casts
// without a check. The walk compares first and adjusts afterwards: from Derived to its base Item,
// the first turn fails and converts the pointer, and the second matches and returns it.
void* Type::CastTo(void* object, const Type* target) const {
  if (!object || !target) return nullptr;
  if (target == registry_->BuiltInType(BuiltIn::Object)) return object;
  void* p = object;
  for (const Type* t = this; t; t = t->base_) {
    if (t == target) return p;
    // A base class may lie at a different address inside the object, so the pointer has to move
    // with the type. The implicit Object base has no toBase_ and leaves it alone.
    if (t->toBase_) p = t->toBase_(p);
  }
  return nullptr;
}

namespace {

const detail::ElementAccess& ElementsOf(const Type& t,
                                        const std::shared_ptr<const detail::ElementAccess>& e) {
  // Element access is installed when a C++ container form is bound to the type; an array type made
  // through MakeArrayType alone has none.
  if (!e) throw InvalidOperationError(t.QualifiedName() + " has no element access");
  return *e;
}

}  // namespace

std::size_t Type::ElementCount(const Boxed& container) const {
  const auto& e = ElementsOf(*this, elements_);
  // A null container counts as empty, so GetElement and SetElement refuse every index on it before
  // they use its address.
  if (container.IsNull()) return 0;
  // The type must match exactly, because the accessors cast the raw address to one particular C++
  // container.
  if (container.GetType() != this) throw InvalidCastError("not a " + qualified_);
  return e.length(container.Address());
}

Boxed Type::GetElement(const Boxed& container, std::size_t index) const {
  const auto& e = ElementsOf(*this, elements_);
  if (index >= ElementCount(container)) throw ArgumentError("index out of range", "index");
  return e.get(container.Address(), index);
}

void Type::SetElement(const Boxed& container, std::size_t index, const Boxed& value) const {
  const auto& e = ElementsOf(*this, elements_);
  if (index >= ElementCount(container)) throw ArgumentError("index out of range", "index");
  // The const handle does not protect the elements: this writes into the container it refers to. A
  // value of the wrong type makes As<E> throw.
  e.set(container.Address(), index, value);
}

Boxed Type::NewArray(std::size_t length) const { return ElementsOf(*this, elements_).make(length); }

const Type* Type::MakeArrayType(int rank) const { return registry_->MakeArrayType(*this, rank); }

const Type* Type::MakeGenericType(const std::vector<const Type*>& args) const {
  return registry_->MakeGenericType(*this, args);
}

// --- PropertyInfo -------------------------------------------------------------------------

void* PropertyInfo::Target(const Boxed& target) const {
  if (target.IsNull()) throw NullReferenceError("property " + name_ + " of a missing object");
  // The accessors cast to the class that declared the property, so an object of a derived class
  // needs its address moved to that base part first.
  void* p = target.GetType()->CastTo(target.Address(), declaring_);
  if (!p) {
    throw InvalidCastError(target.GetType()->QualifiedName() + " has no property " + name_ +
                           " of " + declaring_->QualifiedName());
  }
  return p;
}

Boxed PropertyInfo::GetValue(const Boxed& target) const {
  // Tested before Target, so a write-only property reports this even for a null object. A getter
  // marked non-public still works here.
  if (!getBoxed_) throw InvalidOperationError("property " + name_ + " cannot be read");
  return getBoxed_(Target(target));
}

void PropertyInfo::SetValue(const Boxed& target, const Boxed& value) const {
  if (!setBoxed_) throw InvalidOperationError("property " + name_ + " cannot be written");
  setBoxed_(Target(target), value);
}

int DataMemberOrder(const PropertyInfo& property) {
  const auto* mark = property.Get<DataMemberAttribute>();
  // Unmarked properties count as order 0 and mix with those marked 0.
  return mark ? mark->Order : 0;
}

void SortByDataMemberOrder(
    std::vector<const PropertyInfo*>& properties,
    const std::function<bool(std::string_view, std::string_view)>& nameLess) {
  // Order decides first, then name: "b" marked 0, "a" marked 1 and an unmarked "c" come out as b,
  // c, a. An empty nameLess means plain string comparison. Full ties keep their incoming order,
  // which is base class first when the list comes from Properties().
  std::stable_sort(properties.begin(), properties.end(),
                   [&](const PropertyInfo* a, const PropertyInfo* b) {
                     const int oa = DataMemberOrder(*a), ob = DataMemberOrder(*b);
                     if (oa != ob) return oa < ob;
                     return nameLess ? nameLess(a->Name(), b->Name()) : a->Name() < b->Name();
                   });
}

// --- TypeRegistry -------------------------------------------------------------------------

TypeRegistry::TypeRegistry() { BuiltIns(); }
TypeRegistry::~TypeRegistry() = default;

TypeRegistry& TypeRegistry::Global() {
  static TypeRegistry registry;
  return registry;
}

Type& TypeRegistry::NewType() const {
  // Each descriptor has its own allocation, so its address stays valid as store_ grows. Nothing is
  // added to types_ or names_, so arrays, closed generics and type parameters do not change
  // Version().
  store_.push_back(std::unique_ptr<Type>(new Type(const_cast<TypeRegistry*>(this))));
  return *store_.back();
}

void TypeRegistry::Bind(Type& type, std::type_index cpp) const {
  // The mapping is one to one, and both directions are tested before either is written.
  if (cpp_.count(cpp) || type.cpp_) {
    throw InvalidOperationError("C++ type already registered, as " + type.qualified_);
  }
  type.cpp_ = cpp;
  cpp_.emplace(cpp, &type);
}

// Callers run this before Declare; if Bind were the first to notice a clash, the new name would
// already be registered.
void TypeRegistry::RequireUnbound(std::type_index cpp, std::string_view name) const {
  if (const Type* t = Find(cpp)) {
    throw InvalidOperationError("C++ type of " + std::string(name) + " already registered, as " +
                                t->qualified_);
  }
}

const Type* TypeRegistry::Find(std::type_index cpp) const {
  auto it = cpp_.find(cpp);
  return it == cpp_.end() ? nullptr : it->second;
}

const Type* TypeRegistry::FindByName(std::string_view qualifiedName) const {
  // Array types and closed generics are not in names_, so "Ns.Item[]" gives null even after that
  // array type exists.
  auto it = names_.find(qualifiedName);
  return it == names_.end() ? nullptr : it->second;
}

// Splits the name into namespace, enclosing type, own name and arity, and creates the descriptor
// only after every check has passed. "Ns.Outer+Inner`1" gives enclosing "Ns.Outer", namespace
// "Ns", own name "Inner`1" and arity 1. A non-null ownArity marks the caller as declaring a
// generic definition and receives the arity.
Type& TypeRegistry::Declare(std::string_view name, std::string_view module, TypeKind kind,
                            int* ownArity) {
  const std::string text(name);
  if (names_.count(name)) throw InvalidOperationError("type name already registered: " + text);
  if (module.empty() || !IsValidIdentifierPath(module, true)) {
    throw InvalidOperationError("bad module name for " + text);
  }
  const Type* enclosing = nullptr;
  std::string_view ns;
  std::string_view own = name;
  // The last plus splits off the innermost name: "A.B+C+D" needs "A.B+C" registered already. Plus
  // is tried before dot because the dots belong to the enclosing name.
  if (size_t plus = name.rfind('+'); plus != std::string_view::npos) {
    enclosing = FindByName(name.substr(0, plus));
    if (!enclosing) throw InvalidOperationError("enclosing type not registered: " + text);
    ns = enclosing->ns_;
    own = name.substr(plus + 1);
  } else if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    ns = name.substr(0, dot);
    own = name.substr(dot + 1);
    if (!IsValidIdentifierPath(ns, true)) throw InvalidOperationError("bad namespace: " + text);
  }
  int arity = 0;
  std::string_view bare = own;
  if (size_t tick = own.find('`'); tick != std::string_view::npos) {
    std::string_view digits = own.substr(tick + 1);
    // The whole tail must be a number without a leading zero, so "2x", "01" and values too large
    // for int are refused and each arity has one spelling.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), arity);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || arity < 1 ||
        digits.front() == '0') {
      throw InvalidOperationError("bad arity mark: " + text);
    }
    bare = own.substr(0, tick);
  }
  if (!IsValidIdentifierPath(bare, false)) throw InvalidOperationError("bad type name: " + text);
  const bool definition = ownArity != nullptr;
  if (!definition && arity > 0) {
    throw InvalidOperationError("arity mark on a type that is not a generic definition: " + text);
  }
  // Such a nested type takes over the enclosing parameters, so it must be declared as a definition
  // even when it adds none of its own.
  if (enclosing && enclosing->isDefinition_ && !definition) {
    throw InvalidOperationError("a type nested in a generic definition is one itself: " + text);
  }

  Type& t = NewType();
  t.kind_ = kind;
  t.ns_ = std::string(ns);
  t.name_ = std::string(own);
  t.qualified_ = text;
  t.module_ = std::string(module);
  t.declaring_ = enclosing;
  names_.emplace(text, &t);
  types_.push_back(&t);
  if (ownArity) *ownArity = arity;
  return t;
}

const Type& TypeRegistry::Interface(std::string_view name, std::string_view module) {
  return Declare(name, module, TypeKind::Interface, nullptr);
}

const Type& TypeRegistry::GenericDefinition(std::string_view name, std::string_view module,
                                            std::vector<std::string> parameterNames,
                                            TypeKind kind) {
  if (kind == TypeKind::Array || kind == TypeKind::GenericParameter || kind == TypeKind::Enum ||
      kind == TypeKind::Primitive) {
    throw InvalidOperationError("a generic definition is a class, struct or interface");
  }
  // Checked before Declare so that a refused definition leaves no name behind.
  const size_t plus = name.rfind('+');
  const Type* enclosing =
      plus == std::string_view::npos ? nullptr : FindByName(name.substr(0, plus));
  const bool enclosingGeneric = enclosing && enclosing->isDefinition_;
  // Looks only behind the last plus: in "Ns.Box`1+Item" the mark belongs to Box, and Item passes
  // because its enclosing type is generic.
  const bool hasTick =
      name.substr(plus == std::string_view::npos ? 0 : plus).find('`') != std::string_view::npos;
  if (!hasTick && !enclosingGeneric) {
    throw InvalidOperationError("a generic definition needs an arity mark: " + std::string(name));
  }
  int arity = 0;
  Type& t = Declare(name, module, kind, &arity);
  if (!parameterNames.empty() && int(parameterNames.size()) != arity) {
    throw InvalidOperationError("parameter names do not match the arity of " + t.qualified_);
  }
  t.isDefinition_ = true;
  t.definition_ = &t;
  if (kind == TypeKind::Class) t.base_ = BuiltInType(BuiltIn::Object);
  // Shares the enclosing parameter descriptors and puts them first. For "Ns.Box`1+Pair`2" first is
  // 1, Pair's own parameters get positions 1 and 2, and closing it takes three arguments.
  if (enclosingGeneric) t.arguments_ = enclosing->arguments_;
  const int first = int(t.arguments_.size());
  for (int i = 0; i < arity; ++i) {
    Type& p = NewType();
    p.kind_ = TypeKind::GenericParameter;
    if (!parameterNames.empty()) {
      p.name_ = parameterNames[size_t(i)];
    } else {
      // Default names run "T", "T1", "T2" and restart in a nested definition, while position_
      // carries on counting.
      p.name_ = i == 0 ? std::string(1, 'T') : std::to_string(i).insert(0, 1, 'T');
    }
    p.qualified_ = p.name_;
    p.position_ = first + i;
    p.declaring_ = &t;
    t.arguments_.push_back(&p);
  }
  return t;
}

const Type* TypeRegistry::MakeArrayType(const Type& element, int rank) const {
  // Refusals here return null rather than throw, so callers must test the result.
  if (rank < 1 || rank > 32 || element.isDefinition_ || element.IsGenericParameter() ||
      &element == BuiltInType(BuiltIn::Void)) {
    return nullptr;
  }
  int depth = 1;
  // The new array counts as level 1: an element 31 arrays deep brings depth to 32 and is accepted,
  // one of 32 brings it to 33 and is refused.
  for (const Type* e = &element; e->IsArray(); e = e->ElementType()) {
    if (++depth > kMaxArrayDepth) return nullptr;
  }
  auto key = std::make_pair(&element, rank);
  // Returning the cached descriptor keeps one address per element and rank, which comparisons by
  // pointer rely on.
  if (auto it = arrays_.find(key); it != arrays_.end()) return it->second;
  Type& t = NewType();
  t.kind_ = TypeKind::Array;
  t.element_ = &element;
  t.rank_ = rank;
  t.ns_ = element.ns_;
  t.name_ = element.name_ + ArraySuffix(rank);
  // The new suffix goes last: a rank 2 array of "Ns.Item[]" is "Ns.Item[][,]".
  t.qualified_ = element.qualified_ + ArraySuffix(rank);
  t.base_ = BuiltInType(BuiltIn::Object);
  arrays_.emplace(key, &t);
  return &t;
}

const Type* TypeRegistry::MakeGenericType(const Type& definition,
                                          const std::vector<const Type*>& args) const {
  // For a nested definition the count includes the enclosing type's arguments, which come first.
  if (!definition.isDefinition_ || args.size() != definition.arguments_.size()) return nullptr;
  for (const Type* a : args) {
    if (!a || a->isDefinition_ || a->IsGenericParameter() || a == BuiltInType(BuiltIn::Void)) {
      return nullptr;
    }
  }
  auto key = std::make_pair(&definition, args);
  if (auto it = closed_.find(key); it != closed_.end()) return it->second;
  Type& t = NewType();
  t.kind_ = definition.kind_;
  t.ns_ = definition.ns_;
  t.name_ = definition.name_;
  // The arguments do not enter the name, so all closings of one definition share it and differ in
  // arguments_.
  t.qualified_ = definition.qualified_;
  t.declaring_ = definition.declaring_;
  t.base_ = definition.base_;
  t.arguments_ = args;
  t.definition_ = &definition;
  closed_.emplace(std::move(key), &t);
  return &t;
}

void TypeRegistry::BuiltIns() {
  // The size comes from ListDefinition, which must therefore stay the last enumerator.
  builtIns_.assign(size_t(BuiltIn::ListDefinition) + 1, nullptr);
  auto add = [this](BuiltIn id, std::string_view name, TypeKind kind) -> Type& {
    Type& t = Declare(name, kCoreModule, kind, nullptr);
    builtIns_[size_t(id)] = &t;
    return t;
  };
  // Object first: every other class derives from it.
  Type& object = add(BuiltIn::Object, "Vorta.Object", TypeKind::Class);
  // Makes a property or element of C++ type Boxed resolve to Object.
  Bind(object, typeid(Boxed));
  auto value = [&](auto tag, BuiltIn id, std::string_view name) {
    using T = typename decltype(tag)::type;
    Type& t = add(id, name, TypeKind::Primitive);
    Bind(t, typeid(T));
    const Type* self = &t;
    // make_shared<T>() value-initialises, so Create() yields false or zero.
    t.make_ = [self] { return Boxed(self, std::make_shared<T>()); };
  };
  value(std::type_identity<bool>{}, BuiltIn::Boolean, "Vorta.Boolean");
  value(std::type_identity<char16_t>{}, BuiltIn::Char, "Vorta.Char");
  value(std::type_identity<int8_t>{}, BuiltIn::SByte, "Vorta.SByte");
  value(std::type_identity<uint8_t>{}, BuiltIn::Byte, "Vorta.Byte");
  value(std::type_identity<int16_t>{}, BuiltIn::Int16, "Vorta.Int16");
  value(std::type_identity<uint16_t>{}, BuiltIn::UInt16, "Vorta.UInt16");
  value(std::type_identity<int32_t>{}, BuiltIn::Int32, "Vorta.Int32");
  value(std::type_identity<uint32_t>{}, BuiltIn::UInt32, "Vorta.UInt32");
  value(std::type_identity<int64_t>{}, BuiltIn::Int64, "Vorta.Int64");
  value(std::type_identity<uint64_t>{}, BuiltIn::UInt64, "Vorta.UInt64");
  value(std::type_identity<float>{}, BuiltIn::Single, "Vorta.Single");
  value(std::type_identity<double>{}, BuiltIn::Double, "Vorta.Double");
  // No C++ type is bound to Decimal, so looking up by C++ type does not find it.
  add(BuiltIn::Decimal, "Vorta.Decimal", TypeKind::Primitive);
  Type& text = add(BuiltIn::String, "Vorta.String", TypeKind::Class);
  text.base_ = &object;
  Bind(text, typeid(std::string));
  add(BuiltIn::Void, "Vorta.Void", TypeKind::Struct);
  builtIns_[size_t(BuiltIn::ListDefinition)] =
      &GenericDefinition("Vorta.Collections.List`1", kCoreModule, {"T"});
}

}  // namespace vorta
