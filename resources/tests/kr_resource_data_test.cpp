// KRResource's data assets as the scripts see them: bytes handed to a Lua function as a binary
// reader or a Packet, through the real binding layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/containers/binary_data_asset_dict.h"
#include "app/lua_bindings.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "net/lua_bindings.h"
#include "net/packet.h"
#include "resources/lua_bindings.h"
#include "resources/tests/load_fixture.h"

namespace {

using vorta::lua::LuaError;
using vorta::lua::Value;

// f records what it was given and reads an int32 and a byte from it.
constexpr std::string_view kPrelude = R"lua(
  got = {}
  function f(data, name, third)
    local g = {data = data, name = name, third = third, length = data.Length}
    g.int = data:ReadInt32()
    g.byte = data:ReadByte()
    got[#got + 1] = g
  end
  function fails2(fn)
    local ok, err = pcall(fn)
    return not ok and tostring(err) or nil
  end
  function fails(chunk) return fails2(loadstring(chunk)) end
)lua";

// "hello" read little-endian.
constexpr int64_t kHelloInt = 0x6c6c6568;
// The int32 uses up h, e, l and l, so the o is the fifth and last byte.
constexpr int64_t kHelloByte = 'o';

class KRResourceData : public resources_test::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    RegisterNetBindings(registry);
    artifact::resources::RegisterResourcesBindings(registry);
    state.Bind(registry);
    state.DoString(kPrelude, "prelude");
  }

  void Run(std::string_view chunk) {
    try {
      // This catches errors of the chunk itself. A function that KRResource calls in a later frame
      // fails outside this block and shows up in the log.
      state.DoString(chunk, "test");
    } catch (const LuaError& e) {
      ADD_FAILURE() << e.message();
    }
  }
  Value Get(std::string_view expression) {
    return state.DoString(std::string("return ") + std::string(expression), "get").at(0);
  }
  int64_t Calls() { return Get("#got").AsInteger(); }
  // Waits for the next call of f; false when none comes.
  bool NextCall() {
    // Calls made before this point do not count, so step no frames between starting a load and
    // waiting for it.
    const int64_t before = Calls();
    return stepper.RunUntil([&] { return Calls() > before; }, 10);
  }
  bool IsReader(const std::string& expression) {
    return Get(expression).AsInstance().type == typeid(vorta::BinaryReader);
  }
  // Compares whole messages, because Read Data Hello Start !! is also the tail of Packet Read Data
  // Hello Start !!, and a substring search would count both.
  size_t Exactly(const std::string& message) {
    const std::vector<std::string> all = log.Messages();
    return static_cast<size_t>(std::count(all.begin(), all.end(), message));
  }

  vorta::lua::LuaState state;
};

TEST_F(KRResourceData, ExtraArgumentsChooseAReaderOrAPacket) {
  Install();
  // The first extra argument decides: none, or a value that comes to 1, gives a reader, and the
  // others give a Packet. The fractions fit rounding with halves to the even side: 1.4 gives 1,
  // 0.5 gives 0, 1.5 and 2.5 give 2. The text '1' and true count as 1. A leading nil means a
  // Packet even with a 1 behind it, and a value that cannot be converted logs an error and falls
  // back to a Packet.
  const struct {
    const char* extra;
    bool reader;
    bool choiceFails;
  } cases[] = {
      {"", true, false},          {", 1", true, false},     {", 1.4", true, false},
      {", '1'", true, false},     {", true", true, false},  {", 0", false, false},
      {", 0.5", false, false},    {", 1.5", false, false},  {", 2.5", false, false},
      {", nil, 1", false, false}, {", 'abc'", false, true}, {", {}", false, true},
      {", 1e300", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    log.Clear();
    Run(std::string("KRResource.LoadData('Hello', f") + c.extra + ")");
    ASSERT_TRUE(NextCall());
    EXPECT_EQ(IsReader("got[#got].data"), c.reader);
    EXPECT_EQ(Get("got[#got].name").AsText(), "Hello");
    EXPECT_EQ(Get("got[#got].int").AsInteger(), kHelloInt);
    EXPECT_EQ(Get("got[#got].byte").AsInteger(), kHelloByte);
    // The packet holds the asset's raw bytes, no count.
    EXPECT_EQ(Get("got[#got].length").AsInteger(), 5);
    EXPECT_EQ(Exactly("Read Data Hello Start !!"), c.reader ? 1u : 0u);
    EXPECT_EQ(Exactly("Packet Read Data Hello Start !!"), c.reader ? 0u : 1u);
    EXPECT_EQ(log.Count(vorta::LogLevel::Error, "LoadDataCallback \"Hello\" Fail !!  Exception : "),
              c.choiceFails ? 1u : 0u);
    // The third argument is [f, extra arguments].
    EXPECT_EQ(Get("got[#got].third.Length").AsInteger(), 2);
    EXPECT_TRUE(Get("got[#got].third[0] == f").AsBool());
    // Without extra arguments the second element is nil. For nil, 1 it is still an array, since
    // two arguments were passed.
    EXPECT_EQ(Get("got[#got].third[1] == nil").AsBool(), std::string_view(c.extra).empty());
  }
  // got counts from 1 and the arrays from 0: got[2] is the case with 1, got[11] the one with
  // 'abc'.
  EXPECT_EQ(Get("got[2].third[1][0]").AsInteger(), 1);
  EXPECT_EQ(Get("got[11].third[1][0]").AsText(), "abc");
}

TEST_F(KRResourceData, AFailingFunctionIsLoggedAndTheReaderIsClosedEitherWay) {
  Install();
  // kept and failed carry the reader out of the callback, once after a normal return and once
  // after an error. The 0 makes the third call a Packet one.
  Run(R"lua(
    KRResource.LoadData("Hello", function(r) kept = r end)
    KRResource.LoadData("Hello", function(r) failed = r; error("bad data here") end)
    KRResource.LoadData("Hello", function(p) error("bad packet here") end, 0)
  )lua");
  stepper.Frames(4);
  ASSERT_TRUE(IsReader("kept"));
  ASSERT_TRUE(IsReader("failed"));
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Read Data Hello Fial !! "), 2u);
  EXPECT_TRUE(log.Contains("bad data here"));
  EXPECT_TRUE(log.Contains("bad packet here"));
  // The reader is closed when the function ends, so a script must not keep it for later. fails
  // gives nil when nothing was raised, hence the comparison with an empty Value.
  EXPECT_NE(Get("fails('kept:ReadInt32()')"), Value());
  EXPECT_NE(Get("fails('failed:ReadByte()')"), Value());

  // A missing asset or a missing function reaches nobody.
  log.Clear();
  Run(R"lua(
    KRResource.LoadData("Nobody", f)
    KRResource.LoadData("Hello", nil)
  )lua");
  stepper.Frames(4);
  EXPECT_EQ(Calls(), 0);
  EXPECT_FALSE(log.Contains("Start !!"));

  for (const char* call : {"KRResource.LoadData()", "KRResource.ResourcesLoadData('Data', 5)"}) {
    EXPECT_NE(
        Get(std::string("fails(\"") + call + "\")").AsText().find("invalid arguments to method"),
        std::string::npos)
        << call;
  }

  // The packet's Length is read-only and keeps reading the live count.
  Run(R"lua(
    KRResource.LoadData("Hello", function(p)
      lengthError = fails2(function() p.Length = 1 end)
      p:ReadByte()
      lengthAfter = p.Length
    end, 0)
  )lua");
  stepper.Frames(4);
  EXPECT_NE(Get("lengthError").AsText().find("read-only"), std::string::npos);
  // Length is what remains to be read: 5 bytes minus the one read leaves 4. The prelude takes it
  // before its first read.
  EXPECT_EQ(Get("lengthAfter").AsInteger(), 4);
}

TEST_F(KRResourceData, ResourcesLoadDataGivesAReaderAtOnceOrNothing) {
  testing_support::TempDir builtin;
  // The bytes 2a 00 00 00 read little-endian give 42, and 07 follows. The explicit length of 5 is
  // needed because the zeros would otherwise end the string after one byte.
  builtin.Write("Data/Table.bytes", std::string("\x2a\x00\x00\x00\x07", 5));
  vorta::BuiltinResources::SetFolder(builtin.str());
  Run(R"lua(
    KRResource.ResourcesLoadData("Data/None", f)
    KRResource.ResourcesLoadData("../Data/Table", f)
  )lua");
  // A name without a file and a path that climbs out of the folder end the same way: f is not
  // called and no error is raised.
  EXPECT_EQ(Calls(), 0);
  Run(R"lua(KRResource.ResourcesLoadData("Data/Table", f))lua");
  // No frame is stepped here: the function has run by the time the call returns.
  ASSERT_EQ(Calls(), 1);
  EXPECT_TRUE(IsReader("got[1].data"));
  EXPECT_EQ(Get("got[1].int").AsInteger(), 42);
  EXPECT_EQ(Get("got[1].byte").AsInteger(), 7);
  EXPECT_EQ(Get("got[1].name").AsText(), "Data/Table");
  EXPECT_EQ(Get("got[1].third.Length").AsInteger(), 1);
  EXPECT_TRUE(Get("got[1].third[0] == f").AsBool());
  EXPECT_EQ(Exactly("Read Data Data/Table Start !!"), 1u);
}

// A record table read from text assets that come through KRResource.
class Item : public BinaryDataAsset<int32_t> {
 public:
  std::string name;
  // The order of fields is the format: DeSerialize has to read the same ones in the same order.
  void Serialize(vorta::BinaryWriter& writer) const override {
    writer.WriteInt32(id);
    writer.WriteString(name);
  }
  void DeSerialize(vorta::BinaryReader& reader) override {
    id = reader.ReadInt32();
    name = reader.ReadString();
  }
};

TEST_F(KRResourceData, RecordTablesFromTextAssetsLoadedThroughKRResource) {
  using Table = BinaryDataAssetDict<int32_t, Item>;
  Install();
  vorta::Ref<vorta::Object> hello;
  KRResource::Load("Hello", "",
                   KRResourceLoadCallback([&](const std::string&, vorta::Ref<vorta::Object> asset,
                                              KRResource::LoadArgs) { hello = asset; }));
  ASSERT_TRUE(stepper.RunUntil([&] { return hello != nullptr; }, 10));
  const auto* text = dynamic_cast<const vorta::TextAsset*>(hello.GetOrNull());
  ASSERT_NE(text, nullptr);
  // Read as a table, these bytes would start with a record count of 0x6c6c6568 and have one byte
  // left for the records.
  EXPECT_EQ(Table::CreateFromTextAsset(*text), nullptr);  // "hello" is no record table
  EXPECT_TRUE(log.Contains("BinaryDataAssetDict: the data asset does not hold a valid record"));

  vorta::MemoryStream stream;
  vorta::BinaryWriter writer(stream);
  // A table starts with the number of records, here 1, and the records follow.
  writer.WriteInt32(1);
  Item item;
  item.id = 9;
  item.name = "nine";
  item.Serialize(writer);
  testing_support::TempDir builtin;
  builtin.Write("Data/Items.bytes", std::string(stream.Bytes().begin(), stream.Bytes().end()));
  vorta::BuiltinResources::SetFolder(builtin.str());
  const auto* items =
      dynamic_cast<const vorta::TextAsset*>(KRResource::ResourcesLoad("Data/Items").GetOrNull());
  ASSERT_NE(items, nullptr);
  const std::unique_ptr<Table> table = Table::CreateFromTextAsset(*items);
  ASSERT_NE(table, nullptr);
  Table::Record nine;
  // The key is the record's own id, 9.
  ASSERT_TRUE(table->TryGetValue(9, nine));
  EXPECT_EQ(nine->name, "nine");
}

}  // namespace
