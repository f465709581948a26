/*
 * Exercises LuaState from the host side: which modules scripts can load, how files are found and
 * read, how errors surface, and how dotted names reach globals. Each test builds its own state,
 * runs a chunk to set the scene and then compares what C++ reads back. The later tests follow
 * references to Lua functions and tables through garbage collection and through the disposal of
 * their state, with a second state alongside to show that it is unaffected.
 */
#include "engine/lua/lua_state.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/log/engine_log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace vorta::lua {
namespace {

using testing_support::LogCapture;

// The placeholder keeps a chunk that returned nothing distinct from one that returned an empty
// string.
std::string First(const std::vector<Value>& r) { return r.empty() ? "<none>" : r.front().AsText(); }

// Binary mode matters because scrambled text can contain newline bytes: 'P' is 0x50, and 0x50 XOR
// 0x5A is 0x0A. The temporary stream closes at the end of its statement, so the file is complete
// before anything reads it.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(LuaStateTest, PreloadedModulesLoad) {
  LuaState s;
  auto r = s.DoString(R"(
    local lpeg = require "lpeg"
    local cjson = require "cjson"
    local safe = require "cjson.safe"
    local pb, struct, bit = require "pb", require "struct", require "bit"
    local digits = lpeg.C(lpeg.R("09")^1)
    local _, bad = safe.decode("{")
    return table.concat({ digits:match("123abc"), cjson.encode({ 1, 2 }), tostring(bad ~= nil),
                          tostring(bit.band(12, 10)), tostring(struct.size("<ih")),
                          tostring(pb.readvarint(pb.varint(300))) }, " ")
  )");
  // In binary 12 is 1100 and 10 is 1010, so band gives 8. The struct format takes 4 bytes for i
  // and 2 for h, which makes 6, and 300 survives a varint round trip.
  EXPECT_EQ(First(r), "123 [1,2] true 8 6 300");
  // The host's opening of native modules lands them where require finds them.
  for (const char* name : {"pb", "struct", "lpeg", "cjson", "cjson.safe"}) {
    EXPECT_EQ(s.OpenLibrary(name).kind(), Value::Kind::Table) << name;
  }
  EXPECT_TRUE(
      s.DoString("return package.loaded['cjson.safe'] == require('cjson.safe')")[0].AsBool());
  EXPECT_THROW(s.OpenLibrary("ffi"), LuaError);
}

TEST(LuaStateTest, NothingLoadsFromTheMachine) {
  LuaState s;
  auto r = s.DoString(R"(
    return package.path .. "|" .. package.cpath .. "|" .. tostring(package.loadlib) .. "|" ..
           tostring(#package.loaders)
  )");
  // Both search paths are empty, loadlib is nil, and two loaders remain where stock Lua 5.1 has
  // four.
  EXPECT_EQ(First(r), "||nil|2");
  // Even with a machine folder on the paths, installed modules stay out of reach.
  auto r2 = s.DoString(R"(
    package.cpath = "/usr/lib/x86_64-linux-gnu/lua/5.1/?.so;/usr/local/lib/lua/5.1/?.so"
    package.path = "/usr/share/lua/5.1/?.lua"
    package.preload.lpeg = nil
    package.loaded.lpeg = nil
    local okLpeg = pcall(require, "lpeg")
    local okRe = pcall(require, "re")
    local okFfi = pcall(require, "ffi")
    return tostring(okLpeg) .. tostring(okRe) .. tostring(okFfi) .. tostring(rawget(_G, "ffi"))
  )");
  // The chunk clears lpeg from both preload and loaded, since require would otherwise be satisfied
  // from either one. rawget looks for a global ffi without triggering a metamethod on _G.
  EXPECT_EQ(First(r2), "falsefalsefalsenil");
}

// A reader for a scrambled script store: every byte is XOR 0x5A on disk.
class ScrambledReader : public LuaFileUtils {
 public:
  // The base class finds and reads the file, and this override only undoes the XOR. The name is
  // recorded even when nothing was found, so misses show up in the list too.
  std::optional<std::string> ReadFile(const std::string& fileName) override {
    std::optional<std::string> bytes = LuaFileUtils::ReadFile(fileName);
    if (bytes) {
      for (char& c : *bytes) c = static_cast<char>(c ^ 0x5A);
    }
    requested.push_back(fileName);
    return bytes;
  }
  std::vector<std::string> requested;
};

// XOR with a fixed byte is its own inverse, so the same loop scrambles and restores: 'r' (0x72)
// becomes '(' (0x28) and turns back when it is applied again.
std::string Scramble(std::string s) {
  for (char& c : s) c = static_cast<char>(c ^ 0x5A);
  return s;
}

TEST(LuaStateTest, CustomReaderServesModulesAndReportsMisses) {
  testing_support::TempDir dir;
  WriteFile(dir.path() / "Lua/Logic/Main.lua",
            Scramble("return { answer = require('Logic.Helper') }"));
  WriteFile(dir.path() / "Lua/Logic/Helper.lua", Scramble("return 42"));
  // The reader is not handed to the state: constructing it is enough for the state's loads to go
  // through it. Being declared first, it is also destroyed after the state.
  ScrambledReader reader;
  LuaState s;
  s.AddSearchPath((dir.path() / "Lua").string());
  EXPECT_EQ(s.searchPaths().back(), (dir.path() / "Lua/?.lua").string());

  auto r = s.DoFile("Logic/Main");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].AsTable().Get("answer").AsNumber(), 42);
  // The slashed name given to DoFile and the dotted name given to require both reach the reader as
  // relative paths with slashes and a .lua ending.
  EXPECT_EQ(reader.requested, (std::vector<std::string>{"Logic/Main.lua", "Logic/Helper.lua"}));

  try {
    s.Require("Logic.Missing");
    FAIL() << "expected an error";
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("module 'Logic.Missing' not found"), std::string::npos)
        << e.message();
    // The message also lists the full path that was tried, with the module's dot already turned
    // into a folder separator.
    EXPECT_NE(e.message().find("no file '" + (dir.path() / "Lua/Logic/Missing.lua").string() + "'"),
              std::string::npos)
        << e.message();
  }
  EXPECT_THROW(s.DoFile("Logic/Missing"), LuaError);
  // Names that would climb out of the search folders are refused before any path is built.
  for (const char* bad : {"../secret", "/etc/passwd", "a//b", "a\\b"}) {
    // The cases are a parent step, an absolute path, an empty segment and a backslash.
    EXPECT_FALSE(IsSafeModuleName(bad)) << bad;
    EXPECT_THROW(s.DoFile(bad), LuaError) << bad;
  }
  EXPECT_TRUE(IsSafeModuleName("Logic/LuaArtifact"));
}

TEST(LuaStateTest, ErrorsCarryMessageAndTracebackAndStateStaysUsable) {
  LuaState s;
  s.DoString("function Boom() local t = nil; return t.x end", "Boom.lua");
  try {
    s.CallFunction("Boom");
    FAIL() << "expected an error";
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("attempt to index local 't'"), std::string::npos) << e.message();
    EXPECT_NE(e.traceback().find("stack traceback"), std::string::npos);
    EXPECT_NE(e.traceback().find("Boom"), std::string::npos) << e.traceback();
  }
  EXPECT_THROW(s.DoString("this is not lua"), LuaError);
  // The error value here is a table and not a string, yet it must still arrive as a LuaError.
  EXPECT_THROW(s.DoString("error({})"), LuaError);
  EXPECT_EQ(s.DoString("return 1 + 1")[0].AsNumber(), 2);
  // Each failure above must also restore the Lua stack, or leftover values would pile up across
  // calls.
  EXPECT_EQ(lua_gettop(s.L()), 0);
}

TEST(LuaStateTest, DottedLookupAndCalls) {
  LogCapture log;
  LuaState s;
  s.DoString(R"(
    LuaArtifact = { calls = 0 }
    function LuaArtifact.Update(n) LuaArtifact.calls = LuaArtifact.calls + (n or 1); return "ok", 7 end
  )");
  auto r = s.CallFunction("LuaArtifact.Update", std::vector<Value>{Value(5)});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].AsText(), "ok");
  EXPECT_EQ(s.Get("LuaArtifact.calls").AsNumber(), 5);
  // Without an argument n is nil, so the function adds its default of 1 and the total goes from 5
  // to 6.
  s.CallFunctionNoResults("LuaArtifact.Update");
  EXPECT_EQ(s.Get("LuaArtifact.calls").AsNumber(), 6);

  // Misses are silent and do nothing.
  for (const char* name :
       {"LuaArtifact.Missing", "Nope.Update", "LuaArtifact.calls.x", "LuaArtifact.calls"}) {
    // The names cover a missing field, a missing root table, a step through a number and a value
    // that is not a function.
    EXPECT_TRUE(s.CallFunction(name).empty()) << name;
    EXPECT_FALSE(s.GetFunction(name)) << name;
  }
  EXPECT_TRUE(s.Get("a.b.c").IsNil());
  // This has to come before the GetTable miss below, which does write to the log.
  EXPECT_TRUE(log.Entries().empty());

  // GetTable reports its miss.
  EXPECT_TRUE(s.GetTable("LuaArtifact"));
  EXPECT_FALSE(s.GetTable("NoSuchTable"));
  EXPECT_EQ(log.Count(LogLevel::Error, "Lua table not found: NoSuchTable"), 1u);
}

TEST(LuaStateTest, DottedAssignmentCreatesMissingTables) {
  LuaState s;
  s.DoString("Existing = { keep = 1 } Scalar = 5");
  // Only dots split the path, so the parentheses are part of an ordinary key, and the missing
  // first table is created on the way.
  s.Set("UI_Bag(Clone).transform", Value("t"));
  s.Set("Existing.child", Value(2));
  s.Set("Scalar.x", Value(3));  // a non-table step is replaced by a table
  s.Set("Plain", Value(true));
  EXPECT_EQ(s.Get("UI_Bag(Clone).transform").AsText(), "t");
  EXPECT_EQ(s.Get("Existing.keep").AsNumber(), 1);
  EXPECT_EQ(s.Get("Existing.child").AsNumber(), 2);
  EXPECT_EQ(s.Get("Scalar.x").AsNumber(), 3);
  EXPECT_TRUE(s.Get("Plain").AsBool());
}

TEST(LuaStateTest, ReferencesSurviveCollectionAndReadAbsentAfterDispose) {
  auto a = std::make_unique<LuaState>();
  LuaState b;
  a->DoString("function F(x) return x * 2 end");
  b.DoString("function G(x) return x + 1 end T = { v = 9 }");
  LuaFunction f = a->GetFunction("F");
  LuaFunction g = b.GetFunction("G");
  LuaTable t = b.GetTable("T");
  a->DoString("F = nil");
  a->Collect();
  ASSERT_TRUE(f);
  // The global was cleared and a collection has run, so the reference alone keeps the function
  // alive.
  EXPECT_EQ(f.Invoke(21).AsNumber(), 42);
  EXPECT_NE(f.generation(), g.generation());

  LuaFunction copy = f;
  EXPECT_TRUE(copy == f);
  // References held inside Lua-owned host values are released while the state closes.
  a->Set("held", Value(HostArray{Value(f), Value(a->GetTable("_G"))}));
  a->Dispose();
  EXPECT_FALSE(f);
  EXPECT_FALSE(copy);
  EXPECT_TRUE(f(1).empty());  // does nothing
  a.reset();
  // The LuaState object is already deleted, so releasing a reference must not depend on it still
  // existing.
  f.Release();

  EXPECT_EQ(g.Invoke(1).AsNumber(), 2);
  EXPECT_EQ(t.Get("v").AsNumber(), 9);
}

TEST(LuaStateTest, TracebackAndProfilerData) {
  LuaState s;
  // Start comes first because the chunk below indexes vorta.profiler.data.
  s.Start();
  EXPECT_NE(s.Traceback().find("stack traceback"), std::string::npos);
  s.DoString("vorta.profiler.data['x'] = 1");
  s.ClearProfilerData();
  EXPECT_TRUE(s.DoString("return next(vorta.profiler.data) == nil")[0].AsBool());
  // Searching backwards from position 0 can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(
      s.DoString("return debug.traceback()", "LuaState")[0].AsText().rfind("stack traceback", 0),
      0u);
}

}  // namespace
}  // namespace vorta::lua
