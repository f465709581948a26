/*
 * Turns a collection's length into its prefix and back. ReadCount has to consume the prefix before
 * it can judge it, while WriteCount finishes its checks before its single write. Both treat a form
 * they don't know as Int, so callers settle the form first: CheckCountForm throws on an unknown
 * one, and DelegateCountForm maps it to Int.
 */
#include "serializer/binary/collection_count.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/types/errors.h"

namespace artifact::serializer {

namespace {

std::string ElementName(const vorta::Type* elementType) {
  return elementType ? elementType->QualifiedName() : std::string("the element type");
}

void RequireElement(size_t count, const Kestrune::Serializer::Binary::Serializer<>* element,
                    const vorta::Type* elementType) {
  // An empty collection passes without a serializer. For any other count, callers rely on this
  // check before they dereference `element`.
  if (count > 0 && !element) {
    throw vorta::InvalidOperationError("no serializer for the elements of type " +
                                       ElementName(elementType));
  }
}

// Short stops at 32,767 because it is read back signed: 40,000 would return as -25,536 and be
// refused as negative.
int32_t Limit(eCollectionCountType form) {
  switch (form) {
    case eCollectionCountType::Byte: return 255;
    case eCollectionCountType::Short: return 32'767;
    default: return kMaxCollectionCount;
  }
}

}  // namespace

void CheckCountForm(eCollectionCountType form) {
  if (CountWidth(form) == 0) throw std::runtime_error("mCountType");
}

eCollectionCountType DelegateCountForm(eCollectionCountType form) {
  if (form == eCollectionCountType::Byte || form == eCollectionCountType::Short) return form;
  return eCollectionCountType::Int;
}

// This is also the least size of a nested collection, since an empty one is nothing but its
// prefix.
int32_t CountWidth(eCollectionCountType form) {
  switch (form) {
    case eCollectionCountType::Int: return 4;
    case eCollectionCountType::Byte: return 1;
    case eCollectionCountType::Short: return 2;
  }
  return 0;
}

int32_t ReadCount(Kestrune::Serializer::IReader& reader, eCollectionCountType form,
                  const Kestrune::Serializer::Binary::Serializer<>* element,
                  const vorta::Type* elementType) {
  int32_t count = 0;
  switch (form) {
    case eCollectionCountType::Byte: count = reader.ReadUInt8(); break;
    case eCollectionCountType::Short: count = reader.ReadInt16(); break;
    default: count = reader.ReadInt32(); break;
  }
  if (count < 0) {
    throw vorta::ArgumentError("negative collection count " + std::to_string(count), "count");
  }
  if (count > kMaxCollectionCount) {
    throw vorta::ArgumentError("collection count " + std::to_string(count) + " above " +
                                   std::to_string(kMaxCollectionCount),
                               "count");
  }
  RequireElement(size_t(count), element, elementType);
  if (count > 0) {
    const int64_t minimum = element->MinimumWireSize();
    // A position past the end counts as no bytes left.
    const int64_t left = std::max<int64_t>(0, reader.Length() - reader.Position());
    // With 10 bytes left and a minimum of 4, the quotient is 2, so a count of 2 passes and 3 is
    // refused. A minimum of 0 sets no bound and must skip the division.
    if (minimum > 0 && int64_t(count) > left / minimum) {
      throw vorta::ArgumentError("collection count " + std::to_string(count) + " of " +
                                     ElementName(elementType) + " beyond the " +
                                     std::to_string(left) + " bytes left",
                                 "count");
    }
  }
  return count;
}

void WriteCount(Kestrune::Serializer::IWriter& writer, eCollectionCountType form, size_t count,
                const Kestrune::Serializer::Binary::Serializer<>* element,
                const vorta::Type* elementType) {
  // This bound keeps the casts below lossless; without it, 300 elements in the Byte form would be
  // written as 44.
  if (count > size_t(Limit(form))) {
    throw vorta::ArgumentError("collection of " + std::to_string(count) +
                                   " elements is longer than its count form allows (" +
                                   std::to_string(Limit(form)) + ")",
                               "value");
  }
  RequireElement(count, element, elementType);
  switch (form) {
    case eCollectionCountType::Byte: writer.Write(uint8_t(count)); break;
    case eCollectionCountType::Short: writer.Write(int16_t(count)); break;
    default: writer.Write(int32_t(count)); break;
  }
}

}  // namespace artifact::serializer
