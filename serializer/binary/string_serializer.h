#pragma once
// The text serializer. Counted form: the stream's counted text (IWriter::Write(text)). Fixed
// form, with a fixed size of 1 or more: exactly that many UTF-16 units, cut or zero-padded, no
// count (IWriter::Write(text, n)). A missing text is the empty text in both forms, so with fixed
// size 4 it is eight zero bytes.
//
// The shared serializer never changes: the first FixedSizeAttribute or InternAttribute of a
// property gives that property a private copy, and its later attributes change that copy.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serializer/binary/serializer.h"

namespace Kestrune::Serializer::Binary {

class StringSerializer final : public Serializer<std::string> {
 public:
  StringSerializer() = default;
  // A private copy for one property (`custom` true).
  explicit StringSerializer(bool custom) : mCustom(custom) {}

  // InternAttribute: texts read are interned; FixedSizeAttribute: the fixed form of that size.
  // A shared serializer answers either with a new private copy (which it keeps); a private copy
  // changes and returns itself. Other attributes leave the serializer as it is.
  Serializer<>* CreateWithParameter(const PropertyParameterAttribute& attribute) override;

  // Interned texts are those of vorta::text::InternPool::Shared().
  std::string Read(IReader& reader) override;
  void Write(IWriter& writer, const std::string& value) override;
  // Fixed form: two bytes a unit. Counted form: one (the shortest count prefix of any stream).
  int32_t MinimumWireSize() const override {
    return mFixedSize >= 1 ? int32_t(std::min<int64_t>(2 * int64_t(mFixedSize), INT32_MAX)) : 1;
  }

 private:
  int32_t mFixedSize = 0;
  bool mInterned = false;
  bool mCustom = false;
  std::vector<std::unique_ptr<StringSerializer>> copies_;  // handed out by this shared one
};

}  // namespace Kestrune::Serializer::Binary
