#pragma once
// A stand-in for the serializer front over its own maker table: the built-in element types,
// the class fixtures recorded as serializable, a type recorder, a pool factory and an error
// log. Write() gives the body and the type table of one value; Read() takes them back.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "serializer/binary/class_serializer.h"
#include "serializer/binary/tests/front_rig.h"
#include "serializer/binary/tests/stream_rig.h"
#include "serializer/tests/support/class_fixtures.h"

namespace serializer_tests {

struct ClassStreams {
  Bytes body;
  Bytes table;
};

class ClassRig : public FrontRig {
 public:
  struct Options {
    bool saveTypeID = true;
    bool sort = false;
    bool pools = false;
  };
  ClassRig() : ClassRig(Options{}) {}
  explicit ClassRig(Options options) {
    fixture::cls::Register();
    namespace fx = fixture::cls;
    using artifact::serializer::RecordSerializable;
    RecordSerializable<vorta::Boxed>(makers);
    RecordSerializable<fx::RecV1>(makers);
    RecordSerializable<fx::RecV2>(makers);
    RecordSerializable<fx::ConvV1>(makers);
    RecordSerializable<fx::ConvV2>(makers);
    RecordSerializable<fx::Other>(makers);
    RecordSerializable<fx::Node>(makers);
    RecordSerializable<fx::Base>(makers);
    RecordSerializable<fx::Derived>(makers);
    RecordSerializable<fx::Holder>(makers);
    RecordSerializable<fx::Pooled>(makers);
    RecordSerializable<fx::PooledOld>(makers);
    RecordSerializable<fx::Logged>(makers);
    RecordSerializable<fixture::Ns::Item>(makers);
    recorder.SetSaveTypeID(options.saveTypeID);
    recorder.SetSortPropertyOrder(options.sort);
    recorder.SetUseMemoryPool(options.pools);
    recorder.SetMemoryPoolFactory(&pools);
    recorder.SetDelegateFactory(&delegates);
    recorder.SetSerializerFactory(&serializers);
    recorder.SetErrorLog(&log);
    serializers.SetTypeRecorder(&recorder);
  }

  template <class T>
  Kestrune::Serializer::Binary::Serializer<>* Of() {
    return serializers.FindSerializer(vorta::TypeRegistry::Global().Of<T>());
  }
  template <class T>
  Kestrune::Serializer::Binary::ClassSerializerCore* Class() {
    return dynamic_cast<Kestrune::Serializer::Binary::ClassSerializerCore*>(Of<T>());
  }

  // `value` written as a T, with the type table.
  template <class T>
  ClassStreams Write(const T& value) {
    StreamRig body(1 << 16), table(1 << 12);
    recorder.Clear();
    Of<T>()->WriteAsObject(body.writer, vorta::TypeRegistry::Global().Box(value));
    recorder.WriteRecordedTypeInfo(table.writer);
    recorder.Clear();
    return {body.Written(), table.Written()};
  }
  // The table, then a T from the body.
  template <class T>
  T Read(const ClassStreams& streams) {
    StreamRig body, table;
    recorder.Clear();
    recorder.ReadRecordedTypeInfo(table.Over(streams.table));
    T out = Of<T>()->ReadAsObject(body.Over(streams.body)).template As<T>();
    EXPECT_EQ(body.reader.Position(), int64_t(streams.body.size()));
    recorder.Clear();
    return out;
  }

  Kestrune::Serializer::Binary::TypeRecorder recorder;
  Kestrune::Serializer::MemoryPool::MemoryPoolFactory pools;
  std::string log;
};

// Replaces the stream's name parser for the life of the scope: names in `renames` resolve to
// the given type, every other name as before.
class RenamedTypes {
 public:
  explicit RenamedTypes(std::unordered_map<std::string, const vorta::Type*> renames)
      : saved_(Kestrune::Serializer::Binary::TypeNames::StringToType) {
    Kestrune::Serializer::Binary::TypeNames::StringToType = [renames = std::move(renames),
                                                             base = saved_](std::string_view name) {
      if (auto it = renames.find(std::string(name)); it != renames.end()) return it->second;
      return base(name);
    };
  }
  ~RenamedTypes() { Kestrune::Serializer::Binary::TypeNames::StringToType = saved_; }

 private:
  Kestrune::Serializer::Binary::StringToTypeFunc saved_;
};

}  // namespace serializer_tests
