#pragma once
// The count prefix of arrays and lists, and the checks on it. The count is written with one
// IWriter call and read with one IReader call, in the stream's byte order:
//
//   Int    Write(int32)  / ReadInt32              counts 0 .. kMaxCollectionCount
//   Byte   Write(uint8)  / ReadUInt8              counts 0 .. 255
//   Short  Write(int16)  / ReadInt16 (signed)     counts 0 .. 32,767
//
// The elements follow directly. The form is not stored: reader and writer must use the same.
// A missing collection is written as count 0 and reads back empty.
//
// Bad counts are refused before anything is allocated, with vorta::ArgumentError: a negative
// count, one above kMaxCollectionCount, and one whose elements cannot fit in the bytes left in
// the stream (Length() - Position(), at the element serializer's MinimumWireSize() each, when
// that is known). A collection too long for its form is refused before anything is written:
// the stream never carries a shortened count.
#include <cstddef>
#include <cstdint>

#include "engine/types/type.h"
#include "serializer/binary/property_parameter_attribute.h"
#include "serializer/binary/serializer.h"

namespace artifact::serializer {

using Kestrune::Serializer::eCollectionCountType;

// The longest collection read or written.
inline constexpr int32_t kMaxCollectionCount = 16'777'216;

// Collection serializers: a form other than the three raises "mCountType".
void CheckCountForm(eCollectionCountType form);
// Property delegates take every form other than Byte and Short as Int.
eCollectionCountType DelegateCountForm(eCollectionCountType form);
// Bytes of the prefix; 0 for an unknown form.
int32_t CountWidth(eCollectionCountType form);

// Reads and checks the count of a collection in `form` (one of the three) whose elements are
// read with `element` (of `elementType`, for messages). With a count above 0 and no element
// serializer: InvalidOperationError.
int32_t ReadCount(Kestrune::Serializer::IReader& reader, eCollectionCountType form,
                  const Kestrune::Serializer::Binary::Serializer<>* element,
                  const vorta::Type* elementType);
// Checks `count` against `form` and the cap, and the element serializer as ReadCount does,
// then writes it.
void WriteCount(Kestrune::Serializer::IWriter& writer, eCollectionCountType form, size_t count,
                const Kestrune::Serializer::Binary::Serializer<>* element,
                const vorta::Type* elementType);

}  // namespace artifact::serializer
