#include "serializer/binary/serializer_makers.h"

namespace artifact::serializer {

SerializerMakers& SerializerMakers::Shared() {
  static SerializerMakers makers;
  return makers;
}

void SerializerMakers::SetArrayMaker(const vorta::Type* element, SerializerMaker maker) {
  entries_[element].array = std::move(maker);
}

void SerializerMakers::SetListMaker(const vorta::Type* element, SerializerMaker maker) {
  entries_[element].list = std::move(maker);
}

void SerializerMakers::SetClassMaker(const vorta::Type* type, SerializerMaker maker) {
  entries_[type].cls = std::move(maker);
}

const SerializerMaker* SerializerMakers::Get(const vorta::Type* type,
                                             SerializerMaker Entry::*kind) const {
  auto it = entries_.find(type);
  if (it == entries_.end() || !(it->second.*kind)) return nullptr;
  return &(it->second.*kind);
}

const SerializerMaker* SerializerMakers::ArrayMaker(const vorta::Type* element) const {
  return Get(element, &Entry::array);
}

const SerializerMaker* SerializerMakers::ListMaker(const vorta::Type* element) const {
  return Get(element, &Entry::list);
}

const SerializerMaker* SerializerMakers::ClassMaker(const vorta::Type* type) const {
  return Get(type, &Entry::cls);
}

}  // namespace artifact::serializer
