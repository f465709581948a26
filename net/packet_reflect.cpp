// The reflective Write(value) and Read(value) of Packet, over the engine's type registry.
#include <type_traits>
#include <typeindex>

#include "engine/text/date_time.h"
#include "engine/types/errors.h"
#include "net/packet.h"

namespace {

// How a value is written and read: as a built-in value kind (Boolean ... String), a date-time,
// a record (field by field), or not at all.
enum class Form { BuiltIn, DateTime, Record, Nothing };

constexpr vorta::BuiltIn kValueKinds[] = {
    vorta::BuiltIn::Boolean, vorta::BuiltIn::Char,   vorta::BuiltIn::SByte,  vorta::BuiltIn::Byte,
    vorta::BuiltIn::Int16,   vorta::BuiltIn::UInt16, vorta::BuiltIn::Int32,  vorta::BuiltIn::UInt32,
    vorta::BuiltIn::Int64,   vorta::BuiltIn::UInt64, vorta::BuiltIn::Single, vorta::BuiltIn::Double,
    vorta::BuiltIn::String,
};

// The form of a value of `type`; `kind` receives the built-in kind (an enumeration's is that of
// its underlying type).
Form FormOf(const vorta::Type* type, vorta::BuiltIn& kind) {
  if (type->IsEnum()) type = type->UnderlyingType();
  for (vorta::BuiltIn k : kValueKinds) {
    if (type->Registry().BuiltInType(k) == type) {
      kind = k;
      return Form::BuiltIn;
    }
  }
  if (type->CppType() == std::type_index(typeid(vorta::DateTime))) return Form::DateTime;
  // Decimal, and arrays (which have no fields of their own).
  if (type->IsPrimitive() || type->IsArray()) return Form::Nothing;
  return Form::Record;
}

// A record's fields: its registered properties that are publicly readable and writable.
bool IsField(const vorta::PropertyInfo& property) {
  return property.HasPublicGetter() && property.HasPublicSetter();
}

// The property's first mark of exactly ArrayAttribute.
const ArrayAttribute* ArrayMark(const vorta::PropertyInfo& property) {
  for (const auto& mark : property.Attributes()) {
    if (typeid(*mark) == typeid(ArrayAttribute))
      return static_cast<const ArrayAttribute*>(mark.get());
  }
  return nullptr;
}

void RequireValue(const vorta::Boxed& value) {
  if (value.IsNull()) throw vorta::ArgumentError("Packet: a value that holds nothing", "value");
}

template <class T>
T Load(const void* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

template <class T>
void Store(void* address, T value) {
  std::memcpy(address, &value, sizeof value);
}

// Calls f with a zero of the C++ type of a built-in value kind (text and others excluded).
template <class F>
void WithCppType(vorta::BuiltIn kind, F&& f) {
  using B = vorta::BuiltIn;
  switch (kind) {
    case B::Boolean: return f(bool{});
    case B::Char: return f(char16_t{});
    case B::SByte: return f(int8_t{});
    case B::Byte: return f(uint8_t{});
    case B::Int16: return f(int16_t{});
    case B::UInt16: return f(uint16_t{});
    case B::Int32: return f(int32_t{});
    case B::UInt32: return f(uint32_t{});
    case B::Int64: return f(int64_t{});
    case B::UInt64: return f(uint64_t{});
    case B::Single: return f(float{});
    case B::Double: return f(double{});
    default: return;
  }
}

}  // namespace

void Packet::Write(const vorta::Boxed& value) {
  RequireValue(value);
  const void* at = value.Address();
  vorta::BuiltIn kind{};
  switch (FormOf(value.GetType(), kind)) {
    case Form::BuiltIn: break;
    case Form::DateTime: {
      const auto days = static_cast<const vorta::DateTime*>(at)->ToOADate();
      if (!days) throw vorta::ArgumentError("Packet: a date before the year 100", "value");
      WriteDouble(*days);
      return;
    }
    case Form::Record: {
      // A record refused part way is taken back whole.
      const int32_t start = writeIndex;
      try {
        WriteRecord(value);
      } catch (...) {
        writeIndex = start;
        throw;
      }
      return;
    }
    case Form::Nothing: return;
  }
  if (kind == vorta::BuiltIn::String) {
    Write(std::string_view(*static_cast<const std::string*>(at)));
    return;
  }
  // A char has the bytes of an Int16; the other kinds their own.
  WithCppType(kind, [&](auto zero) {
    using T = decltype(zero);
    if constexpr (std::is_same_v<T, bool>) {
      WriteBoolean(Load<bool>(at));
    } else {
      Put(Load<T>(at));
    }
  });
}

void Packet::WriteRecord(const vorta::Boxed& record) {
  for (const vorta::PropertyInfo* property : record.GetType()->Properties()) {
    if (!IsField(*property)) continue;
    const vorta::Type* type = property->PropertyType();
    const vorta::Boxed field = property->GetValue(record);
    if (type->IsArray() && type->HasElementAccess()) {
      const std::size_t count = type->ElementCount(field);
      for (std::size_t i = 0; i < count; ++i) Write(type->GetElement(field, i));
    } else {
      Write(field);
    }
  }
}

void Packet::Read(vorta::Boxed& value) {
  RequireValue(value);
  const vorta::Type* type = value.GetType();
  vorta::BuiltIn kind{};
  switch (FormOf(type, kind)) {
    case Form::BuiltIn: break;
    case Form::DateTime: {
      const auto date = vorta::DateTime::FromOADate(ReadDouble());
      if (!date) throw vorta::ArgumentError("Packet: a date out of the OLE range", "value");
      value = vorta::Boxed(type, std::make_shared<vorta::DateTime>(*date));
      return;
    }
    case Form::Record: ReadRecord(value); return;
    case Form::Nothing: return;
  }
  if (kind == vorta::BuiltIn::String) {
    value = vorta::Boxed(type, std::make_shared<std::string>(ReadString()));
    return;
  }
  // A fresh value, so that other holders of the old one keep it.
  vorta::Boxed fresh = type->Create();
  WithCppType(kind, [&](auto zero) { Store(fresh.Address(), Read(zero)); });
  value = std::move(fresh);
}

void Packet::ReadRecord(const vorta::Boxed& record) {
  for (const vorta::PropertyInfo* property : record.GetType()->Properties()) {
    if (!IsField(*property)) continue;
    const vorta::Type* type = property->PropertyType();
    vorta::Boxed field = property->GetValue(record);
    if (type->IsArray() && type->HasElementAccess()) {
      std::size_t count = type->ElementCount(field);
      if (count == 0) {
        const ArrayAttribute* mark = ArrayMark(*property);
        if (!mark) continue;
        count = std::size_t(mark->length);
        field = type->NewArray(count);
      }
      for (std::size_t i = 0; i < count; ++i) {
        vorta::Boxed element = type->GetElement(field, i);
        Read(element);
        type->SetElement(field, i, element);
      }
    } else {
      Read(field);
    }
    property->SetValue(record, field);
  }
}
