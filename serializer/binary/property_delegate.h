#pragma once
// Property delegates: the serializer's handle on one property of a model class. Built once
// against a property descriptor, a delegate holds the typed getter and setter of that property
// (PropertyInfo::Accessor<V>(), bound once) and the element serializer of its type, already
// parameterised by the property's parameter attributes; it then moves one value between a model
// object and a stream with no lookup and no boxing.
//
// `PropertyDelegate<>` is the untyped base, `PropertyDelegate<V>` the delegate of a property of
// C++ form V (serializer.h lists the forms). The model type is fixed by Build: the typed forms
// take a model object of that class (or of a registered class derived from it); the untyped
// forms take the address of an instance of exactly that class (Boxed::Address() of a boxed
// one). A delegate that was not built, or whose Build failed, reads and writes nothing, gives
// the default value (null for texts, classes and collections) and ignores SetValue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>

#include "engine/types/errors.h"
#include "engine/types/type_registry.h"
#include "serializer/binary/factory_interfaces.h"
#include "serializer/binary/property_parameter_attribute.h"
#include "serializer/binary/serializer.h"

namespace Kestrune::Serializer::Binary {

// A model type: a class, named as itself (not through shared_ptr).
template <class T>
concept ModelClass = std::is_class_v<T> && !vorta::detail::IsSharedPtr<T>::value;

template <class TPropertyType = void>
class PropertyDelegate;

template <>
class PropertyDelegate<void> {
 public:
  virtual ~PropertyDelegate() = default;
  PropertyDelegate(const PropertyDelegate&) = delete;
  PropertyDelegate& operator=(const PropertyDelegate&) = delete;

  // Rank among the delegates of a class; set by the class serializer.
  int32_t Order = 0;

  // The bound property's name; empty before a successful Build.
  virtual const std::string& PropertyName() const = 0;
  // The property type the delegate handles.
  virtual const vorta::Type* PropertyType() const = 0;

  // Binds the delegate to `prop` of the model class TModel (the declaring class of `prop` or
  // one derived from it). False, with the delegate left invalid, for a null property, one
  // that cannot be both read and written, one whose type is not exactly the delegate's, a
  // missing or non-public getter or setter, and a property type without a serializer. A
  // delegate is built once: a further Build returns false and changes nothing.
  template <ModelClass TModel>
  bool Build(ISerializerFactory& serializerFactory, const vorta::PropertyInfo* prop) {
    return Build(vorta::TypeRegistry::Global().Find<TModel>(), serializerFactory, prop);
  }
  // The same with the model type given as a descriptor; false when it is not a class.
  bool Build(const vorta::Type* type, ISerializerFactory& serializerFactory,
             const vorta::PropertyInfo* prop) {
    if (!type || type->Kind() != vorta::TypeKind::Class) return false;
    return OnBuild(type, serializerFactory, prop);
  }

  template <ModelClass TModel>
  void Read(TModel& model, IReader& reader) {
    Read(ModelAddress(model), reader);
  }
  template <ModelClass TModel>
  void Write(const TModel& model, IWriter& writer) {
    Write(static_cast<const void*>(ModelAddress(model)), writer);
  }
  // The property's value, boxed (a copy of a value; a class instance by reference).
  template <ModelClass TModel>
  vorta::Boxed GetValue(const TModel& model) {
    return GetValue(static_cast<const void*>(ModelAddress(model)));
  }
  // Stores a boxed value into the property. A value of a value type must be present and of
  // exactly the property's type (NullReferenceError, InvalidCastError); texts, classes and
  // collections take a missing value as their empty form and a class also an instance of a
  // derived class. Nothing is ever reinterpreted.
  template <ModelClass TModel>
  void SetValue(TModel& model, const vorta::Boxed& value) {
    SetValue(ModelAddress(model), value);
  }

  // Untyped forms: `model` is the address of an instance of the model type that Build was
  // given (NullReferenceError when null on a built delegate).
  virtual void Read(void* model, IReader& reader) = 0;
  virtual void Write(const void* model, IWriter& writer) = 0;
  virtual vorta::Boxed GetValue(const void* model) = 0;
  virtual void SetValue(void* model, const vorta::Boxed& value) = 0;

  // The model type of a successful Build; null before.
  const vorta::Type* ModelType() const { return mModelType; }

 protected:
  PropertyDelegate() = default;

  // Build for the class `model`.
  virtual bool OnBuild(const vorta::Type* model, ISerializerFactory& serializerFactory,
                       const vorta::PropertyInfo* prop) = 0;

  // Address of `model` as an instance of the model type: itself for exactly that class, cast
  // for a derived one, InvalidCastError otherwise. Unchecked before a successful Build (an
  // invalid delegate does not use it).
  template <ModelClass TModel>
  void* ModelAddress(const TModel& model) const {
    void* address = const_cast<void*>(static_cast<const void*>(std::addressof(model)));
    if (!mModelType || mModelType->CppType() == std::type_index(typeid(TModel))) return address;
    return DerivedModelAddress(address, vorta::TypeRegistry::Global().Find<TModel>());
  }
  void* DerivedModelAddress(void* address, const vorta::Type* type) const;

  const vorta::Type* mModelType = nullptr;
};

template <class TPropertyType>
class PropertyDelegate : public PropertyDelegate<> {
 public:
  using Getter = std::function<TPropertyType(const void* model)>;
  using Setter = std::function<void(void* model, TPropertyType value)>;

  PropertyDelegate() : mType(vorta::TypeRegistry::Global().Find<TPropertyType>()) {}

  using PropertyDelegate<>::Read;
  using PropertyDelegate<>::Write;
  using PropertyDelegate<>::GetValue;
  using PropertyDelegate<>::SetValue;

  const std::string& PropertyName() const override { return mName; }
  const vorta::Type* PropertyType() const override { return mType; }

  // One value from the element serializer into the property.
  void Read(void* model, IReader& reader) override {
    if (!mValid) return;
    Set(Checked(model), mTyped->Read(reader));
  }
  // The property's value through the element serializer (a missing text, class or collection
  // is handed over as such; the serializer has its own rule for it).
  void Write(const void* model, IWriter& writer) override {
    if (!mValid) return;
    void* target = Checked(const_cast<void*>(model));
    if (const TPropertyType* held = Field(target)) {
      mTyped->Write(writer, *held);
    } else {
      mTyped->Write(writer, Get(target));
    }
  }
  vorta::Boxed GetValue(const void* model) override {
    auto& registry = vorta::TypeRegistry::Global();
    if (!mValid) {
      if (mType && mType->IsValueType()) return registry.Box(TPropertyType{});
      return {};
    }
    return registry.Box(Get(Checked(const_cast<void*>(model))));
  }
  void SetValue(void* model, const vorta::Boxed& value) override {
    if (!mValid) return;
    void* target = Checked(model);
    Set(target, value.template As<TPropertyType>());
  }

  // The bound getter and setter; only for a built delegate.
  TPropertyType Get(const void* model) const { return mGetter(model); }
  void Set(void* model, TPropertyType value) const { mSetter(model, std::move(value)); }
  template <ModelClass TModel>
  TPropertyType Get(const TModel& model) const {
    return Get(static_cast<const void*>(ModelAddress(model)));
  }
  template <ModelClass TModel>
  void Set(TModel& model, TPropertyType value) const {
    Set(ModelAddress(model), std::move(value));
  }

 protected:
  // The serializer of the property type (null when there is none, or it is of another
  // type); true.
  virtual bool OnFindDataSerializer(ISerializerFactory& serializerFactory) {
    mDataSerializer = dynamic_cast<Serializer<TPropertyType>*>(
        serializerFactory.FindSerializer(vorta::TypeRegistry::Global().Find<TPropertyType>()));
    return true;
  }
  // Called after each parameter attribute has replaced the serializer; nothing here.
  virtual void OnProcessPropertyParameter(const PropertyParameterAttribute& attribute) {
    (void)attribute;
  }
  // Takes the parameterised serializer as the one the delegate calls; false when it is not of
  // the type the delegate writes.
  virtual bool OnBindDataSerializer() {
    mTyped = dynamic_cast<Serializer<TPropertyType>*>(mDataSerializer);
    return mTyped != nullptr;
  }

  bool OnBuild(const vorta::Type* model, ISerializerFactory& serializerFactory,
               const vorta::PropertyInfo* prop) override;

  // The stored value itself for a property over a field; null otherwise.
  TPropertyType* Field(void* model) const { return mField ? mField(model) : nullptr; }
  // `model`, refused when null.
  static void* Checked(void* model) {
    if (!model) throw vorta::NullReferenceError("model");
    return model;
  }

  Serializer<>* mDataSerializer = nullptr;
  Getter mGetter;
  std::string mName;
  Setter mSetter;
  bool mValid = false;

 private:
  std::function<TPropertyType*(void* model)> mField;
  Serializer<TPropertyType>* mTyped = nullptr;
  const vorta::Type* mType;
};

template <class TPropertyType>
bool PropertyDelegate<TPropertyType>::OnBuild(const vorta::Type* model,
                                              ISerializerFactory& serializerFactory,
                                              const vorta::PropertyInfo* prop) {
  if (mValid) return false;
  if (!prop || !prop->CanRead() || !prop->CanWrite()) return false;
  if (!mType || prop->PropertyType() != mType) return false;
  // The accessors take an instance of the declaring class; any other model would be misread.
  const vorta::Type* declaring = prop->DeclaringType();
  if (!declaring || (declaring != model && !model->IsSubclassOf(declaring))) return false;
  if (!prop->HasPublicGetter() || !prop->HasPublicSetter()) return false;
  const auto* accessor = prop->template Accessor<TPropertyType>();
  if (!accessor || !accessor->get || !accessor->set) return false;
  if (declaring == model) {
    mGetter = accessor->get;
    mSetter = accessor->set;
    mField = accessor->field;
  } else {
    mGetter = [get = accessor->get, model, declaring](const void* o) {
      return get(model->CastTo(const_cast<void*>(o), declaring));
    };
    mSetter = [set = accessor->set, model, declaring](void* o, TPropertyType v) {
      set(model->CastTo(o, declaring), std::move(v));
    };
    if (accessor->field) {
      mField = [field = accessor->field, model, declaring](void* o) {
        return field(model->CastTo(o, declaring));
      };
    }
  }
  OnFindDataSerializer(serializerFactory);
  if (!mDataSerializer) return false;
  for (const auto& attribute : prop->Attributes()) {
    const auto* parameter = dynamic_cast<const PropertyParameterAttribute*>(attribute.get());
    if (!parameter) continue;
    mDataSerializer = mDataSerializer->CreateWithParameter(*parameter);
    if (!mDataSerializer) return false;
    OnProcessPropertyParameter(*parameter);
  }
  if (!OnBindDataSerializer()) return false;
  mModelType = model;
  mName = prop->Name();
  mValid = true;
  return true;
}

}  // namespace Kestrune::Serializer::Binary
