/*
 * Checks how types are turned into names and names back into types, using the fixture module and
 * the engine's built-in types. Tables pair a type with its plain, module-qualified or display
 * name, and the parsers are run on the same strings in the other direction. Types are compared by
 * address, which relies on the registry giving the same object each time a generic or array type
 * is built from the same parts. The parsers share a pool of scratch lists, and one test drives it
 * to its limit by hand.
 */
#include "serializer/util/type_util.h"

#include <gtest/gtest.h>

#include "serializer/tests/support/fixture_types.h"

namespace {

using Kestrune::Utilities::TypeUtil;
using vorta::BuiltIn;
using vorta::Type;

// Looks the type up in the global registry, so fixture::Register must have run first.
const Type* BuiltInType(BuiltIn id) { return vorta::TypeRegistry::Global().BuiltInType(id); }

// One type with its two spellings; the label appears in the trace when a check on that row fails.
struct NameCase {
  const char* label;
  const Type* type;
  std::string withoutModule;
  std::string withModule;
};

TEST(TypeUtilTest, NamesRoundTrip) {
  const auto& f = fixture::Register();
  const Type* item = f.item;
  const Type* i32 = BuiltInType(BuiltIn::Int32);
  const Type* list = BuiltInType(BuiltIn::ListDefinition);
  // Used both as a case of its own and as an argument or element of larger types below.
  const Type* boxItem = f.box->MakeGenericType({item});
  // In a qualified name the module comes after all brackets of the type. An argument that has a
  // module is wrapped in brackets of its own, so that the comma before its module is not taken for
  // one between arguments. Core types are written without a module and therefore need no extra
  // brackets.
  const NameCase cases[] = {
      {"plain", item, "Ns.Item", "Ns.Item,ModuleA"},
      {"core", i32, "Vorta.Int32", "Vorta.Int32"},
      {"enum", f.color, "Ns.Color", "Ns.Color,ModuleA"},
      {"nested", f.inner, "Ns.Outer+Inner", "Ns.Outer+Inner,ModuleA"},
      {"array", item->MakeArrayType(1), "Ns.Item[]", "Ns.Item[],ModuleA"},
      {"rank 2", item->MakeArrayType(2), "Ns.Item[,]", "Ns.Item[,],ModuleA"},
      {"rank 3", item->MakeArrayType(3), "Ns.Item[,,]", "Ns.Item[,,],ModuleA"},
      {"jagged", item->MakeArrayType(1)->MakeArrayType(1), "Ns.Item[][]", "Ns.Item[][],ModuleA"},
      // An array of 2-D arrays: the outer level's brackets come last.
      {"jagged of rank 2", item->MakeArrayType(2)->MakeArrayType(1), "Ns.Item[,][]",
       "Ns.Item[,][],ModuleA"},
      {"definition", f.box, "Ns.Box`1", "Ns.Box`1,ModuleB"},
      {"closed", boxItem, "Ns.Box`1[Ns.Item]", "Ns.Box`1[[Ns.Item,ModuleA]],ModuleB"},
      {"closed over core", f.box->MakeGenericType({i32}), "Ns.Box`1[Vorta.Int32]",
       "Ns.Box`1[Vorta.Int32],ModuleB"},
      {"array argument", f.box->MakeGenericType({item->MakeArrayType(1)}), "Ns.Box`1[Ns.Item[]]",
       "Ns.Box`1[[Ns.Item[],ModuleA]],ModuleB"},
      {"array of closed", boxItem->MakeArrayType(1), "Ns.Box`1[Ns.Item][]",
       "Ns.Box`1[[Ns.Item,ModuleA]][],ModuleB"},
      {"two arguments", f.pair->MakeGenericType({item, boxItem}),
       "Ns.Pair`2[Ns.Item,Ns.Box`1[Ns.Item]]",
       "Ns.Pair`2[[Ns.Item,ModuleA],[Ns.Box`1[[Ns.Item,ModuleA]],ModuleB]],ModuleB"},
      {"arrays of closed inside closed",
       f.pair->MakeGenericType(
           {boxItem->MakeArrayType(2)->MakeArrayType(1), item->MakeArrayType(1)}),
       "Ns.Pair`2[Ns.Box`1[Ns.Item][,][],Ns.Item[]]",
       "Ns.Pair`2[[Ns.Box`1[[Ns.Item,ModuleA]][,][],ModuleB],[Ns.Item[],ModuleA]],ModuleB"},
      {"nested generic", f.nested->MakeGenericType({item, i32}),
       "Ns.Gen`1+Nested`1[Ns.Item,Vorta.Int32]",
       "Ns.Gen`1+Nested`1[[Ns.Item,ModuleA],Vorta.Int32],ModuleB"},
      {"core list", list->MakeGenericType({item}), "Vorta.Collections.List`1[Ns.Item]",
       "Vorta.Collections.List`1[[Ns.Item,ModuleA]]"},
      {"list of lists", list->MakeGenericType({list->MakeGenericType({i32})}),
       "Vorta.Collections.List`1[Vorta.Collections.List`1[Vorta.Int32]]",
       "Vorta.Collections.List`1[Vorta.Collections.List`1[Vorta.Int32]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Stops at a type that could not be built, before the name functions are called with null.
    ASSERT_NE(c.type, nullptr);
    EXPECT_EQ(TypeUtil::TypeToStringWithoutAssembly(c.type), c.withoutModule);
    EXPECT_EQ(TypeUtil::TypeToString(c.type), c.withModule);
    // The parser has to arrive at the very same Type object, not just at one with an equal name.
    EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly(c.withoutModule), c.type);
    EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly(c.withModule), c.type);  // modules ignored
    EXPECT_EQ(TypeUtil::StringToType(c.withModule), c.type);
  }
}

// Bad input is answered with null and never with an exception. The list covers unbalanced
// brackets, empty or missing arguments, a wrong number of arguments, unknown names, an open
// definition used as an argument, and stray text after a complete type.
TEST(TypeUtilTest, MalformedNamesGiveNone) {
  fixture::Register();
  for (const char* name : {
           "",
           "]",
           "[",
           "[]",
           "[[]]",
           "Ns.Unknown",
           "Ns.Item]",
           "Ns.Item[",
           "Ns.Item[,",
           "Ns.Item[[]]",
           "Ns.Unknown`1[Ns.Item]",
           "Ns.Item`1[Ns.Item]",
           "Ns.Box`1[]",
           "Ns.Box`1[Ns.Item",
           "Ns.Box`1[Ns.Item]]",
           "Ns.Box`1[Ns.Unknown]",
           "Ns.Box`1[Ns.Item,Ns.Item]",
           "Ns.Pair`2[Ns.Item]",
           "Ns.Pair`2[Ns.Item,]",
           "Ns.Pair`2[,Ns.Item]",
           "Ns.Box`1[[Ns.Item]",
           "Ns.Box`1[[]]",
           "Ns.Box`1[[Ns.Item]x]",
           "Ns.Box`1[Ns.Item]x",
           "Ns.Box`1[Ns.Item]`1",
           "Ns.Box`1[Ns.Item][",
           "Ns.Box`1[Ns.Box`1]",
           "Ns.Box`1[Ns.Item[]`1]",
           "Ns.Item[]Ns.Box",
           "Ns.Item[abc]",
           "Ns.Item[,x]",
           "Ns.Item[] x",
           "Ns.Item[][]x",
           "Ns.Box`1[Ns.Item[]x]",
           "Ns.Box`1[Ns.Item][x]",
       }) {
    EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly(name), nullptr) << name;
    // The names carry no modules, so the qualified parser might refuse some of them for that
    // reason alone; the check above is the one that tests the syntax.
    EXPECT_EQ(TypeUtil::StringToType(name), nullptr) << name;
  }
}

TEST(TypeUtilTest, ModuleNamesAreCheckedOnlyByStringToType) {
  const auto& f = fixture::Register();
  const Type* boxItem = f.box->MakeGenericType({f.item});
  // One wrong or missing module, on the outer type or on an argument, is enough to make the
  // qualified lookup fail, while the plain lookup still finds the type. A space after the comma
  // and further parts after the module name do no harm.
  struct Case {
    const char* name;
    const Type* qualified;  // StringToType
    const Type* plain;      // StringToTypeWithoutAssembly
  } cases[] = {
      {"Ns.Item,ModuleB", nullptr, f.item},
      {"Ns.Item", nullptr, f.item},  // unqualified: only the library's and core types
      {"Ns.LibItem", f.libItem, f.libItem},
      {"Vorta.Int32", BuiltInType(BuiltIn::Int32), BuiltInType(BuiltIn::Int32)},
      {"Ns.Box`1[[Ns.Item,ModuleA]],ModuleA", nullptr, boxItem},
      {"Ns.Box`1[[Ns.Item,ModuleB]],ModuleB", nullptr, boxItem},
      {"Ns.Box`1[Ns.Item],ModuleB", nullptr, boxItem},
      {"Ns.Box`1[[Ns.Item, ModuleA]], ModuleB", boxItem, boxItem},
      {"Ns.Box`1[[Ns.Item, ModuleA, Version=1]], ModuleB", boxItem, boxItem},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeUtil::StringToType(c.name), c.qualified) << c.name;
    EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly(c.name), c.plain) << c.name;
  }
}

TEST(TypeUtilTest, ScratchListsBoundTheNesting) {
  const auto& f = fixture::Register();
  // The result takes one list and every generic list one more: 127 levels fit, 128 do not.
  auto nest = [](int levels) {
    std::string name = "Ns.Item";
    for (int i = 0; i < levels; ++i) name = "Ns.Box`1[" + name + "]";
    return name;
  };
  const Type* expected = f.item;
  // Builds the type in step with nest, one closed Box for each level.
  for (int i = 0; i < 127; ++i) expected = f.box->MakeGenericType({expected});
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly(nest(127)), expected);
  // One level more needs one list too many, and the parse gives null instead of a partly built
  // type.
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly(nest(128)), nullptr);
  // The pool is freed at the start of every parse.
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly("Ns.Box`1[Ns.Item]"),
            f.box->MakeGenericType({f.item}));

  // The parse above left its lists in use, as the pool is freed when a parse starts and not when
  // it ends. Without this reset the loop would run out early.
  TypeUtil::ResetPool();
  // Takes every list the pool has; the next request must then give null.
  for (int i = 0; i < TypeUtil::kPoolSize; ++i) ASSERT_NE(TypeUtil::NewList(), nullptr);
  EXPECT_EQ(TypeUtil::NewList(), nullptr);
  // Frees the pool again and shows that lists can be had once more after it was exhausted.
  TypeUtil::ResetPool();
  EXPECT_NE(TypeUtil::NewList(), nullptr);
}

// Array suffixes use up no scratch lists the way generic arguments do, so their depth needs a
// check of its own. 5000 levels are refused both at the top and inside an argument, while two
// levels still work.
TEST(TypeUtilTest, DeepArrayNamesAreRefused) {
  const auto& f = fixture::Register();
  std::string name = "Ns.Item";
  for (int i = 0; i < 5000; ++i) name += "[]";
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly(name), nullptr);
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly("Ns.Box`1[" + name + "]"), nullptr);
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly("Ns.Item[][]"),
            f.item->MakeArrayType(1)->MakeArrayType(1));
}

TEST(TypeUtilTest, TypesRegisteredAfterAParseAreFound) {
  fixture::Register();
  struct Late {};
  // The failed lookup has to come before the registration: if the parser remembered misses, the
  // second lookup would still give null.
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly("Ns.Late"), nullptr);
  const Type& late = vorta::TypeRegistry::Global().Class<Late>("Ns.Late", "ModuleA");
  EXPECT_EQ(TypeUtil::StringToTypeWithoutAssembly("Ns.Late"), &late);
}

TEST(TypeUtilTest, DisplayNames) {
  const auto& f = fixture::Register();
  const Type* item = f.item;
  const Type* i32 = BuiltInType(BuiltIn::Int32);
  // Display names use angle brackets for arguments and a dot where the full name has a plus sign.
  // A nested generic type holds the arguments of all its levels in one list, and the display
  // shares them out: Item goes to Gen and int to Nested.
  struct Case {
    const Type* type;
    // In this order they ask for the namespace in front, for short names such as int, and for the
    // parameter names of an open definition in place of bare commas.
    bool showNamespace, shortName, paramNames;
    std::string expected;
  } cases[] = {
      {item, false, true, false, "Item"},
      {item, true, true, false, "Ns.Item"},
      {i32, false, true, false, "int"},
      {i32, true, true, false, "Vorta.int"},  // the namespace stays in front of a keyword
      {i32, true, false, false, "Vorta.Int32"},
      {BuiltInType(BuiltIn::String), false, true, false, "string"},
      {f.color, false, true, false, "Color"},
      {f.inner, true, true, false, "Ns.Outer.Inner"},
      {f.box->MakeGenericType({item}), false, true, false, "Box<Item>"},
      {f.pair->MakeGenericType({i32, f.box->MakeGenericType({item->MakeArrayType(1)})}), false,
       true, false, "Pair<int,Box<Item[]>>"},
      {f.pair->MakeGenericType({i32, item}), true, false, false, "Ns.Pair<Vorta.Int32,Ns.Item>"},
      {f.box, false, true, false, "Box<>"},
      {f.pair, false, true, false, "Pair<,>"},
      {f.pair, false, true, true, "Pair<K,V>"},
      {f.nested->MakeGenericType({item, i32}), false, true, false, "Gen<Item>.Nested<int>"},
      {f.nested, false, true, true, "Gen<T>.Nested<U>"},
      // Array levels outermost first: an array of 2-D arrays.
      {item->MakeArrayType(2)->MakeArrayType(1), false, true, false, "Item[][,]"},
  };
  // The fourth argument is true for every row, so the table says nothing about the other setting.
  for (const auto& c : cases) {
    EXPECT_EQ(
        TypeUtil::TypeToStringForDisplay(c.type, c.showNamespace, c.shortName, true, c.paramNames),
        c.expected);
  }
  EXPECT_EQ(TypeUtil::ShortName(f.color, true), "Color");
  EXPECT_EQ(TypeUtil::ShortName(BuiltInType(BuiltIn::Void), true), "void");
  // The short name keeps the arity mark; RemoveGenericTail is what takes it off, and it leaves a
  // name without one unchanged.
  EXPECT_EQ(TypeUtil::ShortName(f.box, true), "Box`1");
  EXPECT_EQ(TypeUtil::RemoveGenericTail("Box`1"), "Box");
  EXPECT_EQ(TypeUtil::RemoveGenericTail("Item"), "Item");
  EXPECT_EQ(TypeUtil::GetGenCount(item), 0);
  EXPECT_EQ(TypeUtil::GetGenCount(f.pair), 2);
  // Only the type's own parameters count: Nested has one, although the closed form checked next
  // was given two arguments, one of them for the outer Gen.
  EXPECT_EQ(TypeUtil::GetGenCount(f.nested), 1);
  EXPECT_EQ(TypeUtil::GetGenCount(f.nested->MakeGenericType({item, i32})), 1);
  EXPECT_EQ(TypeUtil::GetArgs(item, 0, 0, false, true, false), "");
  EXPECT_EQ(TypeUtil::GetArgs(f.pair->MakeGenericType({i32, item}), 1, 1, false, true, false),
            "<>");
}

TEST(TypeUtilTest, PropertyAnnotationsInDeclarationAndDataMemberOrder) {
  const auto& f = fixture::Register();
  using Kestrune::Serializer::Binary::InternAttribute;
  std::vector<std::string> declared, interned, ignored;
  std::vector<const vorta::PropertyInfo*> kept;
  // Sorts the names by annotation in one pass. Properties marked as ignored stay out of `kept`,
  // since the sort below is meant for data members.
  for (const auto* p : f.item->Properties()) {
    declared.push_back(p->Name());
    if (p->Has<InternAttribute>()) interned.push_back(p->Name());
    if (p->Has<vorta::IgnoreDataMemberAttribute>()) {
      ignored.push_back(p->Name());
    } else {
      kept.push_back(p);
    }
  }
  // The order is that of registration, where Scratch precedes Tag, and not that of the fields in
  // the struct.
  EXPECT_EQ(declared, (std::vector<std::string>{"Id", "Name", "Scratch", "Tag", "Size"}));
  EXPECT_EQ(interned, (std::vector<std::string>{"Name", "Tag"}));
  EXPECT_EQ(ignored, (std::vector<std::string>{"Scratch"}));
  // Size has the mark without an order (-1), Tag none (0), Name 1, Id 3.
  vorta::SortByDataMemberOrder(kept);
  std::vector<std::string> sorted;
  for (const auto* p : kept) sorted.push_back(p->Name());
  // The order values run -1, 0, 1, 3, so a mark without an order puts Size ahead of Tag, which has
  // no mark at all.
  EXPECT_EQ(sorted, (std::vector<std::string>{"Size", "Tag", "Name", "Id"}));
}

}  // namespace
