/*
 * Keeps one entry for each type descriptor, with a slot for each kind of maker. The setters create
 * the entry when it is absent, while the getters share two Get overloads that pick the slot
 * through a member pointer and never insert.
 */
#include "serializer/binary/serializer_makers.h"

namespace artifact::serializer {

SerializerMakers& SerializerMakers::Shared() {
  // Constructed on the first call, so code that runs during static initialisation can already
  // record makers here.
  static SerializerMakers makers;
  return makers;
}

void SerializerMakers::SetArrayMaker(const vorta::Type* element, SerializerMaker maker) {
  // Indexing creates the entry with its other slots empty, so finding an entry does not prove that
  // a given kind was recorded.
  entries_[element].array = std::move(maker);
}

void SerializerMakers::SetListMaker(const vorta::Type* element, SerializerMaker maker) {
  entries_[element].list = std::move(maker);
}

void SerializerMakers::SetClassMaker(const vorta::Type* type, SerializerMaker maker) {
  entries_[type].cls = std::move(maker);
}

void SerializerMakers::SetDelegateMaker(const vorta::Type* type, DelegateMaker maker) {
  entries_[type].single = maker;
}

void SerializerMakers::SetArrayDelegateMaker(const vorta::Type* element, DelegateMaker maker) {
  entries_[element].arrayDelegate = maker;
}

void SerializerMakers::SetListDelegateMaker(const vorta::Type* element, DelegateMaker maker) {
  entries_[element].listDelegate = maker;
}

const SerializerMaker* SerializerMakers::Get(const vorta::Type* type,
                                             SerializerMaker Entry::*kind) const {
  auto it = entries_.find(type);
  // An empty slot counts as no maker, so a caller can invoke whatever a non-null result points to.
  if (it == entries_.end() || !(it->second.*kind)) return nullptr;
  // The address survives rehashing, but setting the same kind again changes the function behind
  // it.
  return &(it->second.*kind);
}

DelegateMaker SerializerMakers::Get(const vorta::Type* type, DelegateMaker Entry::*kind) const {
  auto it = entries_.find(type);
  return it == entries_.end() ? nullptr : it->second.*kind;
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

DelegateMaker SerializerMakers::FindDelegateMaker(const vorta::Type* type) const {
  return Get(type, &Entry::single);
}

DelegateMaker SerializerMakers::ArrayDelegateMaker(const vorta::Type* element) const {
  return Get(element, &Entry::arrayDelegate);
}

DelegateMaker SerializerMakers::ListDelegateMaker(const vorta::Type* element) const {
  return Get(element, &Entry::listDelegate);
}

}  // namespace artifact::serializer
