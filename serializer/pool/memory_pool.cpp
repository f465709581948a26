/*
 * Resolves a type descriptor to its pool container, made by the recorded maker on first request
 * and owned by the factory's map.
 */
#include "serializer/pool/memory_pool.h"

namespace Kestrune::Serializer::MemoryPool {

const std::vector<const vorta::Type*> MemoryPoolFactory::EMPTY_TYPES;

ContainerMakers& ContainerMakers::Shared() {
  static ContainerMakers makers;
  return makers;
}

IMemoryPoolContainer<>* MemoryPoolFactory::FindMemoryPoolContainer(const vorta::Type* type) {
  if (!type) return nullptr;
  if (auto it = mPoolDic.find(type); it != mPoolDic.end()) return it->second.get();
  const bool list =
      type->IsGenericType() && !type->IsGenericTypeDefinition() &&
      type->GenericTypeDefinition() == type->Registry().BuiltInType(vorta::BuiltIn::ListDefinition);
  if (!list && !type->IsArray() && type->Kind() != vorta::TypeKind::Class) return nullptr;
  ContainerMaker maker = mMakers->Find(type);
  // Leaving before operator[] keeps null entries out of the map, so a maker recorded later is
  // still found.
  if (!maker) return nullptr;
  auto& slot = mPoolDic[type];
  slot = maker();
  return slot.get();
}

}  // namespace Kestrune::Serializer::MemoryPool
