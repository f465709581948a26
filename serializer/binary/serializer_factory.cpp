/*
 * Looks serializers up by type descriptor and fills its map on demand from a table of makers. A
 * registration stores three entries at once, for the type, its array and its list; a lookup that
 * misses makes one serializer, maps it and only then builds it. The map holds plain pointers, and
 * the objects behind them belong to a separate list that only grows.
 */
#include "serializer/binary/serializer_factory.h"

#include "engine/types/errors.h"

namespace Kestrune::Serializer::Binary {

using artifact::serializer::IsClosedList;

namespace {

// Null is accepted, because dynamic_cast of a null pointer gives null; RegisterTyped relies on
// this when a maker is absent.
void BuildCollection(Serializer<>* serializer) {
  if (auto* collection = dynamic_cast<IUseSerializerFactory*>(serializer)) collection->Build();
}

}  // namespace

const std::vector<const vorta::Type*> SerializerFactory::EMPTY_TYPES;

SerializerFactory::SerializerFactory()
    : SerializerFactory(artifact::serializer::SerializerMakers::Shared()) {}

SerializerFactory::SerializerFactory(artifact::serializer::SerializerMakers& makers)
    : makers_(&makers) {}

Serializer<>* SerializerFactory::Keep(std::unique_ptr<Serializer<>> serializer) {
  // Growth of the vector moves the unique_ptrs, not the serializers, so pointers returned earlier
  // stay valid.
  owned_.push_back(std::move(serializer));
  return owned_.back().get();
}

Serializer<>* SerializerFactory::MakeCollection(
    const artifact::serializer::SerializerMaker* maker) {
  if (!maker) return nullptr;
  std::unique_ptr<Serializer<>> made = (*maker)();
  if (!made) return nullptr;
  if (auto* collection = dynamic_cast<IUseSerializerFactory*>(made.get())) {
    collection->SetSerializerFactory(this);
  }
  return Keep(std::move(made));
}

void SerializerFactory::RegisterTyped(const vorta::Type* type, const vorta::Type* array,
                                      const vorta::Type* list,
                                      std::unique_ptr<Serializer<>> serializer) {
  if (!serializer) throw vorta::ArgumentError("serializer is null", "serializer");
  // Both collections are made before the map is touched, so a maker that throws leaves the earlier
  // entries in place.
  Serializer<>* arraySerializer = MakeCollection(makers_->ArrayMaker(type));
  Serializer<>* listSerializer = MakeCollection(makers_->ListMaker(type));
  mSerializers[type] = Keep(std::move(serializer));
  if (arraySerializer) mSerializers[array] = arraySerializer;
  if (listSerializer) mSerializers[list] = listSerializer;
  // Building waits until all three entries are mapped, so a lookup made during Build finds the new
  // serializers and not the replaced ones.
  BuildCollection(arraySerializer);
  BuildCollection(listSerializer);
}

Serializer<>* SerializerFactory::MakeMapped(const vorta::Type* type,
                                            const artifact::serializer::SerializerMaker* maker,
                                            bool isClass) {
  if (!maker) return nullptr;
  std::unique_ptr<Serializer<>> made = (*maker)();
  if (!made) return nullptr;
  Serializer<>* serializer = Keep(std::move(made));
  mSerializers[type] = serializer;  // before Build: a type that reaches itself finds this one
  if (isClass) {
    if (auto* cls = dynamic_cast<IClassSerializer*>(serializer)) {
      // The serializer gets the recorder set at this moment, so SetTypeRecorder has to come before
      // the first lookup of a class.
      cls->SetTypeRecorder(mTypeRecorder);
      cls->Build();
    }
  } else if (auto* collection = dynamic_cast<IUseSerializerFactory*>(serializer)) {
    collection->SetSerializerFactory(this);
    collection->Build();
  }
  return serializer;
}

Serializer<>* SerializerFactory::FindSerializer(const vorta::Type* type) {
  if (!type) return nullptr;
  if (auto it = mSerializers.find(type); it != mSerializers.end()) return it->second;
  if (IsClosedList(type)) {
    return MakeMapped(type, makers_->ListMaker(type->GenericArguments().front()), false);
  }
  if (type->IsArray()) {
    if (type->ArrayRank() != 1) return nullptr;
    return MakeMapped(type, makers_->ArrayMaker(type->ElementType()), false);
  }
  if (type->Kind() == vorta::TypeKind::Class) {
    return MakeMapped(type, makers_->ClassMaker(type), true);
  }
  return nullptr;
}

}  // namespace Kestrune::Serializer::Binary
