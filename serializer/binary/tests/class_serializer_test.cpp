/*
 * Checks class serializers and the type recorder through the streams they produce. ClassRig writes
 * an object as a body and a separate type table, and the tests either decode these by hand or read
 * them back. RenamedTypes makes a stored class name resolve to another class, which imitates data
 * written by an older or unrelated class. Streams put together by hand supply the malformed input.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "serializer/binary/class_serializer.h"
#include "serializer/binary/tests/class_rig.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using namespace serializer_tests;
namespace fx = fixture::cls;

// The fixture names resolve only after fixture::cls::Register() has run, which the constructor of
// ClassRig does.
const vorta::Type* T(std::string_view name) {
  return vorta::TypeRegistry::Global().FindByName(name);
}

// A stream written with `build` (a LittleEndianMemoryWriter).
template <class F>
Bytes Craft(F build) {
  StreamRig rig(1 << 16);
  build(rig.writer);
  return rig.Written();
}

// The class entries of a table, as (id, name, [(property, type)]).
struct Entry {
  int32_t id;
  std::string name;
  std::vector<std::pair<std::string, std::string>> properties;
};

// Both streams are decoded by hand before the read back, so a mistake that the writer and the
// reader share cannot cancel itself out.
TEST(ClassSerializerTest, BodyAndTypeTableRoundTrip) {
  ClassRig rig;
  auto item = std::make_shared<fixture::Ns::Item>();
  item->Id = 5;
  item->Name = "sword";
  item->Tag = "t";
  item->Scratch = 99;  // ignored
  item->Size = -3;
  ClassStreams s = rig.Write(item);

  // Body: id 1, then Id, Name, Tag, Size in declaration order.
  StreamRig body;
  IReader& b = body.Over(s.body);
  EXPECT_EQ(b.ReadInt32(), 1);
  EXPECT_EQ(b.ReadInt32(), 5);
  EXPECT_EQ(b.ReadString(), "sword");
  EXPECT_EQ(b.ReadString(), "t");
  EXPECT_EQ(b.ReadInt32(), -3);
  EXPECT_EQ(b.Position(), b.Length());

  StreamRig table;
  IReader& t = table.Over(s.table);
  // The table starts with its number of entries. The entry then gives the id, the class name, the
  // property count and a name and type pair for each property.
  EXPECT_EQ(t.ReadInt32(), 1);
  EXPECT_EQ(t.ReadInt32(), 1);
  EXPECT_EQ(t.ReadString(), "Ns.Item");
  ASSERT_EQ(t.ReadInt32(), 4);
  for (auto [name, type] : {std::pair{"Id", "Vorta.Int32"},
                            {"Name", "Vorta.String"},
                            {"Tag", "Vorta.String"},
                            {"Size", "Vorta.Int32"}}) {
    EXPECT_EQ(t.ReadString(), name);
    EXPECT_EQ(t.ReadString(), type);
  }
  // Reaching the end here shows that Scratch has no entry in the table either.
  EXPECT_EQ(t.Position(), t.Length());

  auto back = rig.Read<std::shared_ptr<fixture::Ns::Item>>(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Id, 5);
  EXPECT_EQ(back->Name, "sword");
  EXPECT_EQ(back->Tag, "t");
  // A new object starts with 0 here; 99 would mean that the value had travelled through the
  // stream.
  EXPECT_EQ(back->Scratch, 0);
  EXPECT_EQ(back->Size, -3);
  EXPECT_EQ(rig.log, "");
}

// The sort keys ascend as -1, 0, 1, 3, which differs from the declaration order Id, Name, Tag,
// Size, so an unsorted list would fail.
TEST(ClassSerializerTest, SortedPropertiesFollowDataMemberOrderThenName) {
  ClassRig rig({.sort = true});
  std::vector<std::string> names;
  for (const auto& d : rig.Class<std::shared_ptr<fixture::Ns::Item>>()->Properties()) {
    names.push_back(d->PropertyName());
  }
  // Size: DataMember without order (-1); Tag: no mark (0); Name 1; Id 3.
  EXPECT_EQ(names, (std::vector<std::string>{"Size", "Tag", "Name", "Id"}));
}

TEST(ClassSerializerTest, BuildInfoLogsAndDropsPropertiesItCannotBind) {
  ClassRig rig;
  // Looking the serializer up also builds it, and the build is what fills the log checked below.
  auto* logged = rig.Class<std::shared_ptr<fx::Logged>>();
  ASSERT_EQ(logged->Properties().size(), 1u);
  EXPECT_EQ(logged->Properties()[0]->PropertyName(), "Good");
  // The messages come from two different steps: for Point no delegate could be created, while the
  // Int32 delegate was created but could not be built on its property.
  EXPECT_EQ(rig.log,
            "ClassSerializer.BuildInfo(): IPropertyDelegateFactory.Create(propType=Point) failed\n"
            "ClassSerializer.BuildInfo(): PropertyDelegate<Int32>.Build<Logged>() failed\n");
}

TEST(ClassSerializerTest, OlderVersionMapsByNameSkipsAndKeepsDefaults) {
  ClassRig rig;
  auto v1 = std::make_shared<fx::RecV1>();
  v1->A = 11;
  v1->B = "dropped";
  v1->C = 33;
  ClassStreams s = rig.Write(v1);

  // Only the way from name to type is replaced. Writing a RecV1 still stores Fx.RecV1, which the
  // second write below depends on.
  RenamedTypes renamed({{"Fx.RecV1", T("Fx.RecV2")}});
  auto v2 = rig.Read<std::shared_ptr<fx::RecV2>>(s);
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->A, 11);
  // B lies between A and C in the body, so C comes out right only if the text of B was read past
  // and not left in the stream.
  EXPECT_EQ(v2->C, 33);
  // The stream has no D, so 7 can only be the value that a new RecV2 starts with.
  EXPECT_EQ(v2->D, 7);
  // A second stream of the same shape reuses the mapping.
  v1->A = 12;
  EXPECT_EQ(rig.Read<std::shared_ptr<fx::RecV2>>(rig.Write(v1))->A, 12);
}

TEST(ClassSerializerTest, StoredValuesConvertWithRangeChecks) {
  ClassRig rig;
  RenamedTypes renamed({{"Fx.ConvV1", T("Fx.ConvV2")}});
  auto v1 = std::make_shared<fx::ConvV1>();
  v1->N = -40;
  v1->K = 9;
  v1->Small = 1234;
  // Compared again after the read, to show that the dropped value of K did not cause an Other to
  // be made.
  const int made = fx::Other::made;
  auto v2 = rig.Read<std::shared_ptr<fx::ConvV2>>(rig.Write(v1));
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->N, -40);      // int32 into int64
  EXPECT_EQ(v2->K, nullptr);  // int32 into a class: dropped
  EXPECT_EQ(v2->Small, 1234);
  EXPECT_EQ(fx::Other::made, made);

  // 1 << 40 is 1099511627776, far above the int32 maximum of 2147483647. Its low 32 bits are all
  // zero, so a plain cast would silently store 0; the read has to raise instead.
  v1->Small = int64_t(1) << 40;  // does not fit the int32 property
  ClassStreams s = rig.Write(v1);
  EXPECT_THROW(rig.Read<std::shared_ptr<fx::ConvV2>>(s), vorta::OverflowError);
}

TEST(ClassSerializerTest, MissingObjectsAreIdZero) {
  ClassRig rig;
  auto holder = std::make_shared<fx::Holder>();
  ClassStreams s = rig.Write(holder);
  StreamRig body;
  IReader& b = body.Over(s.body);
  EXPECT_EQ(b.ReadInt32(), 1);  // the holder
  EXPECT_EQ(b.ReadInt32(), 0);  // Any
  EXPECT_EQ(b.ReadInt32(), 0);  // Member
  // The body is three int32 values, 12 bytes in all: nothing follows a zero id.
  EXPECT_EQ(b.Position(), b.Length());
  auto back = rig.Read<std::shared_ptr<fx::Holder>>(s);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Any.IsNull());
  EXPECT_EQ(back->Member, nullptr);
  // A null root comes back as null too, not only a null member.
  EXPECT_EQ(rig.Read<std::shared_ptr<fx::Holder>>(rig.Write(std::shared_ptr<fx::Holder>())),
            nullptr);
}

TEST(ClassSerializerTest, PolymorphicMembersKeepTheirRunTimeTypes) {
  ClassRig rig;
  auto holder = std::make_shared<fx::Holder>();
  holder->Any = vorta::TypeRegistry::Global().Box(std::string("free text"));
  auto derived = std::make_shared<fx::Derived>();
  derived->Id = 4;
  derived->Extra = "more";
  holder->Member = derived;
  ClassStreams s = rig.Write(holder);

  // Table: the holder, the text (id and name only), the derived class (its own entry).
  StreamRig table;
  IReader& t = table.Over(s.table);
  // Types are numbered in the order the writer meets them: the holder is 1, the text in Any is 2
  // and the class in Member is 3.
  ASSERT_EQ(t.ReadInt32(), 3);
  // Steps over the whole entry of the holder, its id included, so the next value read is the id of
  // the second entry.
  ClassSerializerHelper::SkipTypeInfo(t);
  EXPECT_EQ(t.ReadInt32(), 2);
  EXPECT_EQ(t.ReadString(), "Vorta.String");
  // Id 3 follows directly on the name of the text type, which shows that a type that is not a
  // class stores no property count.
  EXPECT_EQ(t.ReadInt32(), 3);
  EXPECT_EQ(t.ReadString(), "Fx.Derived");

  auto back = rig.Read<std::shared_ptr<fx::Holder>>(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Any.As<std::string>(), "free text");
  // The cast gives null if the reader made an object of a type other than the recorded one.
  auto member = std::dynamic_pointer_cast<fx::Derived>(back->Member);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->Id, 4);
  EXPECT_EQ(member->Extra, "more");
}

TEST(ClassSerializerTest, RecordedTypeUnrelatedToTheMemberMakesNothing) {
  ClassRig rig;
  auto holder = std::make_shared<fx::Holder>();
  holder->Member = std::make_shared<fx::Derived>();
  ClassStreams s = rig.Write(holder);
  // The id stored for Member now resolves to Fx.Other, which Member cannot hold. The unchanged
  // counter shows that the type is checked before an instance is made, not afterwards.
  RenamedTypes renamed({{"Fx.Derived", T("Fx.Other")}});
  const int made = fx::Other::made;
  EXPECT_THROW(rig.Read<std::shared_ptr<fx::Holder>>(s), vorta::InvalidCastError);
  EXPECT_EQ(fx::Other::made, made);
}

TEST(ClassSerializerTest, TypeTableErrorsAndSkippedEntries) {
  ClassRig rig;
  // Writes a table of one entry that claims n properties but adds none of their pairs, so the
  // count can be false; a caller that wants a pair appends it.
  auto entryOf = [](int32_t id, std::string name, int32_t n) {
    return [=](IWriter& w) {
      w.Write(int32_t(1));
      w.Write(id);
      w.Write(name);
      w.Write(n);
    };
  };
  StreamRig table;
  // Unknown names and classes never recorded as serializable are logged and skipped as class
  // entries; the entry after them is still read.
  Bytes skipped = Craft([](IWriter& w) {
    // Each of the two bad entries carries one property pair. The reader must step over that pair
    // as well, or it would not land on the entry with id 6.
    w.Write(int32_t(3));
    for (auto [id, name] : {std::pair{4, "No.Such"}, {5, "Fx.Unlisted"}}) {
      w.Write(int32_t(id));
      w.Write(std::string_view(name));
      w.Write(int32_t(1));
      w.Write(std::string_view("X"));
      w.Write(std::string_view("Vorta.Int32"));
    }
    w.Write(int32_t(6));
    w.Write(std::string_view("Vorta.Int32"));
  });
  rig.recorder.ReadRecordedTypeInfo(table.Over(skipped));
  EXPECT_EQ(
      rig.log,
      "Read type info failed. Type:No.Such ID:4\nRead type info failed. Type:Fx.Unlisted ID:5\n");
  EXPECT_EQ(rig.recorder.GetRecordedTypeByID(5), nullptr);
  EXPECT_EQ(rig.recorder.GetRecordedTypeByID(6), T("Vorta.Int32"));

  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;  // null: InvalidDataError
  };
  // Nothing follows the two huge counts, 2147483647 properties and 1073741824 entries, so no
  // amount of reading could satisfy them.
  const Case cases[] = {
      {"negative property count", Craft(entryOf(1, "Fx.Node", -1)), nullptr},
      {"huge property count", Craft(entryOf(1, "Fx.Node", 0x7fffffff)), nullptr},
      {"huge table count", Craft([](IWriter& w) { w.Write(int32_t(1 << 30)); }), nullptr},
      {"empty type name", Craft(entryOf(1, "", 0)), nullptr},
      {"stored type unknown", Craft([entryOf](IWriter& w) {
         // The class is known here and only the type of its property is not. That raises an error,
         // unlike an unknown class name, which is logged and skipped.
         entryOf(1, "Fx.Node", 1)(w);
         w.Write(std::string_view("Value"));
         w.Write(std::string_view("No.Such"));
       }),
       "Type[No.Such] of reader not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse id 1, so whatever an earlier case recorded must be gone first.
    rig.recorder.Clear();
    if (c.message) {
      try {
        rig.recorder.ReadRecordedTypeInfo(table.Over(c.bytes));
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    } else {
      EXPECT_THROW(rig.recorder.ReadRecordedTypeInfo(table.Over(c.bytes)), vorta::InvalidDataError);
    }
  }

  // A class entry under another class's name.
  rig.recorder.Clear();
  try {
    // ReadTypeInfo is called on the serializer of Fx.Node directly, so that it meets an entry
    // naming another class.
    rig.Class<std::shared_ptr<fx::Node>>()->ReadTypeInfo(rig.serializers,
                                                         table.Over(Craft([](IWriter& w) {
                                                           w.Write(int32_t(1));
                                                           w.Write(std::string_view("Fx.Other"));
                                                           w.Write(int32_t(0));
                                                         })));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid type name on read type info");
  }
}

TEST(ClassSerializerTest, BodyErrors) {
  ClassRig rig;
  auto* node = rig.Of<std::shared_ptr<fx::Node>>();
  StreamRig body;
  // With nothing recorded, the 9 in the body cannot match a type.
  rig.recorder.Clear();
  try {
    node->ReadAsObject(body.Over(Craft([](IWriter& w) { w.Write(int32_t(9)); })));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Type id 9 not found.");
  }
  // An id recorded for a type without a serializer.
  rig.recorder.SetRecorded(T("Fx.Unlisted"), 2);
  EXPECT_THROW(node->ReadAsObject(body.Over(Craft([](IWriter& w) { w.Write(int32_t(2)); }))),
               vorta::InvalidCastError);
}

TEST(ClassSerializerTest, CyclesAndDeepStreamsRaiseInsteadOfOverflowing) {
  ClassRig rig;
  auto a = std::make_shared<fx::Node>();
  // A node that points at itself would be written without end if the nesting depth had no limit.
  a->Next = a;
  EXPECT_THROW(rig.Write(a), vorta::InvalidOperationError);
  // Breaks the cycle, since a node that owns itself through a shared_ptr would never be freed.
  a->Next.reset();

  // A chain below the limit round-trips.
  auto head = std::make_shared<fx::Node>();
  auto tail = head;
  // i runs from 1 to kMaxNestingDepth - 2, so together with head the chain has kMaxNestingDepth -
  // 1 nodes.
  for (int i = 1; i < kMaxNestingDepth - 1; ++i) {
    tail->Next = std::make_shared<fx::Node>();
    tail = tail->Next;
    tail->Value = i;
  }
  ClassStreams s = rig.Write(head);
  auto back = rig.Read<std::shared_ptr<fx::Node>>(s);
  int count = 0;
  for (auto n = back; n; n = n->Next) ++count;
  EXPECT_EQ(count, kMaxNestingDepth - 1);
  // Unlink iteratively: a long chain of shared owners would recurse in its destructor.
  for (auto* chain : {&head, &back}) {
    while (*chain) *chain = std::shared_ptr<fx::Node>(std::move((*chain)->Next));
  }

  // The table of the previous write stays, so id 1 still means Fx.Node. The body nests 1000 nodes,
  // each an id and a Value, and closes with a zero id: 8004 bytes that are well formed, so depth
  // alone is what the read refuses.
  s.body = Craft([](IWriter& w) {
    for (int i = 0; i < 1000; ++i) {
      w.Write(int32_t(1));
      w.Write(int32_t(i));
    }
    w.Write(int32_t(0));
  });
  EXPECT_THROW(rig.Read<std::shared_ptr<fx::Node>>(s), vorta::InvalidOperationError);
}

TEST(ClassSerializerTest, WithoutTypeIdsTheBodyIsTheBareValues) {
  ClassRig rig({.saveTypeID = false});
  auto v = std::make_shared<fx::RecV1>();
  v->A = 1;
  v->B = "b";
  v->C = 3;
  ClassStreams s = rig.Write(v);
  // The table is still written, but it holds only an entry count of zero.
  EXPECT_EQ(s.table, Craft([](IWriter& w) { w.Write(int32_t(0)); }));
  StreamRig body;
  IReader& b = body.Over(s.body);
  // This 1 is the value of A and not a type id, as the text of B follows it directly.
  EXPECT_EQ(b.ReadInt32(), 1);
  EXPECT_EQ(b.ReadString(), "b");
  EXPECT_EQ(b.ReadInt32(), 3);
  EXPECT_EQ(rig.Read<std::shared_ptr<fx::RecV1>>(s)->B, "b");
  // Null is normally marked by id 0. Without ids the stream has no way to express it, so the write
  // raises an error.
  EXPECT_THROW(rig.Write(std::shared_ptr<fx::RecV1>()), vorta::InvalidOperationError);
}

TEST(ClassSerializerTest, PooledInstancesKeepWhatTheStreamDoesNotHold) {
  ClassRig rig({.pools = true});
  auto* container = FindMemoryPoolContainer<std::shared_ptr<fx::Pooled>>(rig.pools);
  ASSERT_NE(container, nullptr);
  auto* serializer =
      dynamic_cast<ClassSerializer<fx::Pooled>*>(rig.Of<std::shared_ptr<fx::Pooled>>());
  ASSERT_EQ(serializer->MemoryPool(), container);
  container->SetEnabled(true);

  // The old class supplies a stream that has Value but no Kept. Reading it as Fx.Pooled shows what
  // happens to a property that the stream leaves out.
  auto old = std::make_shared<fx::PooledOld>();
  old->Value = 8;
  ClassStreams s = rig.Write(old);
  RenamedTypes renamed({{"Fx.PooledOld", T("Fx.Pooled")}});

  auto released = std::make_shared<fx::Pooled>();
  released->Kept = 77;
  // Puts a known instance into the pool, so the read can be checked by comparing pointers.
  container->ReleaseInstance(released);
  auto back = rig.Read<std::shared_ptr<fx::Pooled>>(s);
  EXPECT_EQ(back, released);  // taken from the pool
  EXPECT_EQ(back->Value, 8);
  EXPECT_EQ(back->Kept, 77);  // not in the stream: the old value stays
  EXPECT_EQ(back->initialized, 1);

  // With the callback set, the 77 left in the released instance must not show up in the next read.
  container->SetOnReset([](std::shared_ptr<fx::Pooled>& p) { p->Kept = 0; });
  rig.pools.Release(back);
  EXPECT_EQ(rig.Read<std::shared_ptr<fx::Pooled>>(s)->Kept, 0);
}

TEST(TypeRecorderTest, NumberingAndNameVersions) {
  TypeRecorder recorder;
  // No ClassRig is used here, so the fixture types have to be registered before T can find them.
  fixture::cls::Register();
  const vorta::Type* a = T("Fx.Node");
  const vorta::Type* b = T("Fx.Other");
  EXPECT_EQ(recorder.SetRecorded(a), 1);
  EXPECT_EQ(recorder.SetRecorded(b), 2);
  EXPECT_EQ(recorder.GetRecordedID(b), 2);
  EXPECT_EQ(recorder.GetRecordedTypeByID(1), a);
  // 0 stands for a type that was not recorded, which is why numbering starts at 1.
  EXPECT_EQ(recorder.GetRecordedID(T("Fx.Base")), 0);
  recorder.Clear();
  EXPECT_EQ(recorder.GetRecordedTypeByID(1), nullptr);
  // Clear restarts the numbering: b had id 2 before and now gets 1.
  EXPECT_EQ(recorder.SetRecorded(b), 1);

  EXPECT_EQ(recorder.TypeNameVersion(), eTypeNameVersion::WithoutAssembly);
  EXPECT_EQ(recorder.TypeToString()(a), "Fx.Node");
  recorder.SetTypeNameVersion(eTypeNameVersion::WithAssembly);
  // Only the round trip is checked, so the test does not depend on how the assembly is spelled in
  // the name.
  EXPECT_EQ(recorder.StringToType()(recorder.TypeToString()(a)), a);
  recorder.SetTypeNameVersion(eTypeNameVersion::FullTypeName);
  EXPECT_NE(recorder.TypeToString()(a).find("Fx"), std::string::npos);
  try {
    recorder.SetTypeNameVersion(eTypeNameVersion(3));
    ADD_FAILURE() << "no error";
  } catch (const vorta::NotSupportedError& e) {
    EXPECT_STREQ(e.what(), "Not supported TypeNameVersion:3");
  }
  // The refused value 3 must leave the version set before it in force.
  EXPECT_EQ(recorder.TypeNameVersion(), eTypeNameVersion::FullTypeName);
}

}  // namespace
