/*
 * Turns a property type into a new delegate through a table of makers that fills on demand. Create
 * looks in the table first; on a miss it has one of the Register functions fetch a maker from
 * makers_ and store it, then looks again. Once a maker is stored under a type, later requests for
 * that type end at the first lookup.
 */
#include "serializer/binary/property_delegate_factory.h"

namespace Kestrune::Serializer::Binary {

PropertyDelegateFactory::PropertyDelegateFactory()
    : PropertyDelegateFactory(artifact::serializer::SerializerMakers::Shared()) {}

PropertyDelegateFactory::PropertyDelegateFactory(artifact::serializer::SerializerMakers& makers)
    : makers_(&makers) {}

void PropertyDelegateFactory::Store(const vorta::Type* type,
                                    artifact::serializer::DelegateMaker maker) {
  // A null maker is dropped, which keeps an earlier entry intact and lets Make call whatever it
  // finds.
  if (type && maker) mConstructors[type] = maker;
}

void PropertyDelegateFactory::Register(const vorta::Type* type) {
  Store(type, makers_->FindDelegateMaker(type));
}

void PropertyDelegateFactory::RegisterArray(const vorta::Type* elementType) {
  Store(elementType->MakeArrayType(1), makers_->ArrayDelegateMaker(elementType));
}

void PropertyDelegateFactory::RegisterList(const vorta::Type* elementType) {
  const vorta::Type* definition =
      elementType->Registry().BuiltInType(vorta::BuiltIn::ListDefinition);
  Store(definition->MakeGenericType({elementType}), makers_->ListDelegateMaker(elementType));
}

std::unique_ptr<PropertyDelegate<>> PropertyDelegateFactory::Make(const vorta::Type* type) const {
  auto it = mConstructors.find(type);
  return it == mConstructors.end() ? nullptr : it->second();
}

std::unique_ptr<PropertyDelegate<>> PropertyDelegateFactory::Create(const vorta::Type* propType) {
  if (!propType) return nullptr;
  if (auto made = Make(propType)) return made;
  // Tested before the class branch, because a closed list is a class too and needs the maker
  // chosen by its element type.
  if (artifact::serializer::IsClosedList(propType)) {
    RegisterList(propType->GenericArguments().front());
  } else if (propType->IsArray()) {
    RegisterArray(propType->ElementType());
  } else if (propType->Kind() == vorta::TypeKind::Class) {
    Register(propType);
  } else {
    return nullptr;
  }
  return Make(propType);
}

}  // namespace Kestrune::Serializer::Binary
