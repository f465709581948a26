#pragma once
// Array and list serializers: `ArraySerializer<T>` for std::vector<T> (the array of T) and
// `ListSerializer<T>` for vorta::List<T>, both a count prefix (collection_count.h) and then
// the elements in index order, each in the form of the element type's serializer.
//
// The serializer made with the parameterless constructor has the count form Int and owns two
// count-form siblings, Byte and Short, which CreateWithParameter hands out for a
// CollectionCountTypeAttribute of that form. Siblings are never given a factory or built by
// it: they share the element serializer of the one that made them, which Build finds through
// the factory. Asked for another form, a sibling answers with the one its maker would; a
// serializer made for one form alone makes the asked form on demand, over the same element
// serializer.
//
// Arrays are made at their exact length and lists with their final capacity. Without an
// element serializer (an unregistered structure, a serializer of another type) an empty
// collection is read and written, and any other is an InvalidOperationError.
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/types/type_registry.h"
#include "serializer/binary/collection_count.h"
#include "serializer/binary/factory_interfaces.h"
#include "serializer/binary/serializer.h"

namespace artifact::serializer {

template <class C>
struct IsList : std::false_type {};
template <class E>
struct IsList<vorta::List<E>> : std::true_type {};

// `count` elements read with `element` into `out`: a list is appended to, an array is made at
// that length first. `element` may be null only when `count` is 0.
template <class C>
void ReadElements(Kestrune::Serializer::IReader& reader,
                  Kestrune::Serializer::Binary::Serializer<typename C::value_type>* element,
                  int32_t count, C& out) {
  if constexpr (IsList<C>::value) {
    out.reserve(out.size() + size_t(count));
    for (int32_t i = 0; i < count; ++i) out.push_back(element->Read(reader));
  } else {
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = element->Read(reader);
  }
}

// The count in `form`, then each element of `values`.
template <class C>
void WriteCollection(Kestrune::Serializer::IWriter& writer, eCollectionCountType form,
                     Kestrune::Serializer::Binary::Serializer<typename C::value_type>* element,
                     const vorta::Type* elementType, const C& values) {
  WriteCount(writer, form, values.size(), element, elementType);
  for (const auto& value : values) element->Write(writer, value);
}

// One class serves both: C is std::vector<E> or vorta::List<E>.
template <class C>
class CollectionSerializer final : public Kestrune::Serializer::Binary::Serializer<C>,
                                   public Kestrune::Serializer::Binary::IUseSerializerFactory {
  using E = typename C::value_type;
  using Base = Kestrune::Serializer::Binary::Serializer<>;
  using Factory = Kestrune::Serializer::Binary::ISerializerFactory;

 public:
  // Count form Int, with the Byte and Short siblings.
  CollectionSerializer() : mCountType(eCollectionCountType::Int) {
    mTypeByte = MakeSibling(eCollectionCountType::Byte);
    mTypeShort = MakeSibling(eCollectionCountType::Short);
  }
  // That count form and no siblings. A form other than the three raises "mCountType" on the
  // first read or write.
  explicit CollectionSerializer(eCollectionCountType countType) : mCountType(countType) {}
  CollectionSerializer(const CollectionSerializer&) = delete;
  CollectionSerializer& operator=(const CollectionSerializer&) = delete;

  // The sibling of the attribute's count form (this one for its own form, for a form other
  // than the three and for other attributes).
  Base* CreateWithParameter(
      const Kestrune::Serializer::PropertyParameterAttribute& attribute) override {
    const auto* count =
        dynamic_cast<const Kestrune::Serializer::CollectionCountTypeAttribute*>(&attribute);
    return count ? FormOf(count->Type) : this;
  }

  C Read(Kestrune::Serializer::IReader& reader) override {
    CheckCountForm(mCountType);
    const int32_t count = ReadCount(reader, mCountType, mTyped, mElementType);
    C out;
    if constexpr (!IsList<C>::value) out.resize(size_t(count));
    ReadElements(reader, mTyped, count, out);
    return out;
  }
  void Write(Kestrune::Serializer::IWriter& writer, const C& value) override {
    CheckCountForm(mCountType);
    WriteCollection(writer, mCountType, mTyped, mElementType, value);
  }
  int32_t MinimumWireSize() const override { return CountWidth(mCountType); }

  Factory* SerializerFactory() const override { return mSerializerFactory; }
  void SetSerializerFactory(Factory* value) override { mSerializerFactory = value; }
  // The element type's serializer from the factory, for this one and its siblings; it may be
  // missing.
  void Build() override {
    const vorta::Type* elementType = vorta::TypeRegistry::Global().Find<E>();
    SetElement(mSerializerFactory ? mSerializerFactory->FindSerializer(elementType) : nullptr,
               elementType);
  }

  eCollectionCountType CountType() const { return mCountType; }
  Base* ElementSerializer() const { return mElementSerializer; }

 private:
  std::unique_ptr<CollectionSerializer> MakeSibling(eCollectionCountType form) {
    auto sibling = std::make_unique<CollectionSerializer>(form);
    sibling->mMaker = this;
    sibling->SetElement(mElementSerializer, mElementType);
    return sibling;
  }
  CollectionSerializer* Own(std::unique_ptr<CollectionSerializer>& slot,
                            eCollectionCountType form) {
    if (!slot) slot = MakeSibling(form);
    return slot.get();
  }
  CollectionSerializer* FormOf(eCollectionCountType form) {
    if (form == mCountType) return this;
    if (mMaker) return mMaker->FormOf(form);
    switch (form) {
      case eCollectionCountType::Byte: return Own(mTypeByte, form);
      case eCollectionCountType::Short: return Own(mTypeShort, form);
      case eCollectionCountType::Int: return Own(mTypeInt, form);
    }
    return this;
  }
  void SetElement(Base* element, const vorta::Type* elementType) {
    mElementSerializer = element;
    mTyped = dynamic_cast<Kestrune::Serializer::Binary::Serializer<E>*>(element);
    mElementType = elementType;
    for (auto* sibling : {mTypeByte.get(), mTypeShort.get(), mTypeInt.get()}) {
      if (sibling) sibling->SetElement(element, elementType);
    }
  }

  Base* mElementSerializer = nullptr;
  std::unique_ptr<CollectionSerializer> mTypeByte;
  std::unique_ptr<CollectionSerializer> mTypeShort;
  eCollectionCountType mCountType;
  Factory* mSerializerFactory = nullptr;

  std::unique_ptr<CollectionSerializer> mTypeInt;  // made on demand, for a non-Int form alone
  CollectionSerializer* mMaker = nullptr;          // the serializer that made this sibling
  Kestrune::Serializer::Binary::Serializer<E>* mTyped = nullptr;
  const vorta::Type* mElementType = nullptr;
};

}  // namespace artifact::serializer

namespace Kestrune::Serializer::Binary {

template <class T>
using ArraySerializer = artifact::serializer::CollectionSerializer<std::vector<T>>;
template <class T>
using ListSerializer = artifact::serializer::CollectionSerializer<vorta::List<T>>;

}  // namespace Kestrune::Serializer::Binary
