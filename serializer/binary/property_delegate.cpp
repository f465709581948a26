/*
 * Finds the base-class address within a derived model; ModelAddress calls it only once mModelType
 * is set, which the error text dereferences.
 */
#include "serializer/binary/property_delegate.h"

namespace Kestrune::Serializer::Binary {

void* PropertyDelegate<>::DerivedModelAddress(void* address, const vorta::Type* type) const {
  // A null type ends in the same error as a failed cast.
  void* cast = type ? type->CastTo(address, mModelType) : nullptr;
  if (!cast) {
    throw vorta::InvalidCastError("the model is not a " + mModelType->QualifiedName() +
                                  " for property " + PropertyName());
  }
  return cast;
}

}  // namespace Kestrune::Serializer::Binary
