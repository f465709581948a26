// The reflective Write(value) and Read(value) of Packet, over the engine's type registry.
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
    case Form::Record: WriteRecord(value); return;
    case Form::Nothing: return;
  }
  using B = vorta::BuiltIn;
  switch (kind) {
    case B::Boolean: WriteBoolean(Load<bool>(at)); break;
    case B::Char: WriteInt16(Load<int16_t>(at)); break;
    case B::SByte: WriteSByte(Load<int8_t>(at)); break;
    case B::Byte: WriteByte(Load<uint8_t>(at)); break;
    case B::Int16: WriteInt16(Load<int16_t>(at)); break;
    case B::UInt16: WriteUInt16(Load<uint16_t>(at)); break;
    case B::Int32: WriteInt32(Load<int32_t>(at)); break;
    case B::UInt32: WriteUInt32(Load<uint32_t>(at)); break;
    case B::Int64: WriteInt64(Load<int64_t>(at)); break;
    case B::UInt64: WriteUInt64(Load<uint64_t>(at)); break;
    case B::Single: WriteSingle(Load<float>(at)); break;
    case B::Double: WriteDouble(Load<double>(at)); break;
    case B::String: Write(std::string_view(*static_cast<const std::string*>(at))); break;
    default: break;
  }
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
  using B = vorta::BuiltIn;
  if (kind == B::String) {
    value = vorta::Boxed(type, std::make_shared<std::string>(ReadString()));
    return;
  }
  // A fresh value, so that other holders of the old one keep it.
  vorta::Boxed fresh = type->Create();
  void* at = fresh.Address();
  switch (kind) {
    case B::Boolean: Store(at, ReadBoolean()); break;
    case B::Char: Store(at, ReadChar()); break;
    case B::SByte: Store(at, ReadSByte()); break;
    case B::Byte: Store(at, ReadByte()); break;
    case B::Int16: Store(at, ReadInt16()); break;
    case B::UInt16: Store(at, ReadUInt16()); break;
    case B::Int32: Store(at, ReadInt32()); break;
    case B::UInt32: Store(at, ReadUInt32()); break;
    case B::Int64: Store(at, ReadInt64()); break;
    case B::UInt64: Store(at, ReadUInt64()); break;
    case B::Single: Store(at, ReadSingle()); break;
    case B::Double: Store(at, ReadDouble()); break;
    default: return;
  }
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
