#pragma once
// Property delegates of array and list properties: `ArrayPropertyDelegate<E>` for a property
// of std::vector<E>, `ListPropertyDelegate<E>` for vorta::List<E>. Both write the bytes of the
// collection serializers (collection_serializers.h), with the count form of the property's
// CollectionCountTypeAttribute (Int without one; any form other than Byte and Short is taken
// as Int). They keep the element type's serializer, so each parameter attribute of the
// property reaches the elements as well: FixedSize and Intern the texts of a string[], a count
// form the counts of element collections one level down.
//
// Reading an array property sets a new array of the read length through the setter before
// any element is read; the old array is dropped. A list property over a field is cleared and
// refilled in place, without the setter. A property over accessor functions has no place to
// fill: its new array or list is given to the setter again once the elements are read, also
// when the stream fails part way (with the elements read so far, then default values).
#include <utility>
#include <vector>

#include "serializer/binary/collection_serializers.h"
#include "serializer/binary/property_delegate.h"

namespace artifact::serializer {

// C is std::vector<E> or vorta::List<E>.
template <class C>
class CollectionPropertyDelegate final : public Kestrune::Serializer::Binary::PropertyDelegate<C> {
  using E = typename C::value_type;
  using Base = Kestrune::Serializer::Binary::PropertyDelegate<C>;

 public:
  using Base::Read;
  using Base::Write;

  void Read(void* model, Kestrune::Serializer::IReader& reader) override {
    if (!this->mValid) return;
    void* target = Base::Checked(model);
    const int32_t count = ReadCount(reader, DelegateCountForm(mCountType), mElement, nullptr);
    if constexpr (IsList<C>::value) {
      if (C* held = this->Field(target)) {
        held->clear();
        ReadElements(reader, mElement, count, *held);
        return;
      }
      C list;
      Fill(target, reader, count, list);
    } else {
      this->Set(target, C(static_cast<size_t>(count)));
      if (C* held = this->Field(target)) {
        ReadElements(reader, mElement, count, *held);
        return;
      }
      C array(static_cast<size_t>(count));
      Fill(target, reader, count, array);
    }
  }
  void Write(const void* model, Kestrune::Serializer::IWriter& writer) override {
    if (!this->mValid) return;
    void* target = Base::Checked(const_cast<void*>(model));
    const auto form = DelegateCountForm(mCountType);
    if (const C* held = this->Field(target)) {
      WriteCollection(writer, form, mElement, nullptr, *held);
    } else {
      WriteCollection(writer, form, mElement, nullptr, this->Get(target));
    }
  }

 protected:
  // The serializer of the element type, not of the collection.
  bool OnFindDataSerializer(Kestrune::Serializer::Binary::ISerializerFactory& factory) override {
    this->mDataSerializer = dynamic_cast<Kestrune::Serializer::Binary::Serializer<E>*>(
        factory.FindSerializer(vorta::TypeRegistry::Global().Find<E>()));
    return true;
  }
  void OnProcessPropertyParameter(
      const Kestrune::Serializer::PropertyParameterAttribute& attribute) override {
    if (const auto* count =
            dynamic_cast<const Kestrune::Serializer::CollectionCountTypeAttribute*>(&attribute)) {
      mCountType = count->Type;
    }
  }
  bool OnBindDataSerializer() override {
    mElement = dynamic_cast<Kestrune::Serializer::Binary::Serializer<E>*>(this->mDataSerializer);
    return mElement != nullptr;
  }

 private:
  // Reads into `out`, then hands it to the setter, also when a read fails.
  void Fill(void* target, Kestrune::Serializer::IReader& reader, int32_t count, C& out) {
    try {
      ReadElements(reader, mElement, count, out);
    } catch (...) {
      this->Set(target, std::move(out));
      throw;
    }
    this->Set(target, std::move(out));
  }

  eCollectionCountType mCountType = eCollectionCountType::Int;
  Kestrune::Serializer::Binary::Serializer<E>* mElement = nullptr;
};

}  // namespace artifact::serializer

namespace Kestrune::Serializer::Binary {

template <class TElementType>
using ArrayPropertyDelegate =
    artifact::serializer::CollectionPropertyDelegate<std::vector<TElementType>>;
template <class TElementType>
using ListPropertyDelegate =
    artifact::serializer::CollectionPropertyDelegate<vorta::List<TElementType>>;

}  // namespace Kestrune::Serializer::Binary
