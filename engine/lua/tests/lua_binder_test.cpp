/*
 * Tests the class binder, free functions, enums and delegates by running short Lua chunks against
 * C++ types and comparing the text they return. BindFixture describes one class that covers the
 * member forms, and LuaBinderTest binds it into a new LuaState for each test, while Fixture's
 * static members are shared by the whole process. The later tests follow ownership and lifetime:
 * delegates that outlive their state, shared objects held by Lua, classes bound after their first
 * push, and engine objects destroyed while a script still holds them.
 */
#include "engine/lua/binder.h"

#include <gtest/gtest.h>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/delegate.h"
#include "testing/frame_stepper.h"

namespace vorta::lua {
namespace {

// Sample host class whose members each give the binder a different shape to handle: a plain field,
// statics, a getter and setter pair, out parameters and a method that throws.
class Fixture {
 public:
  explicit Fixture(int start) : count(start) {}
  int count = 0;
  static int instances;
  static std::string version;

  std::string Name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  int Add(int n) { return count += n; }
  // Returns through three out parameters, which Lua receives as three results; y carries `count`
  // so that a test can tell which instance was called.
  void Position(float& x, float& y, float& z) const {
    x = 1;
    y = static_cast<float>(count);
    z = 3;
  }
  bool TryParse(const std::string& text, int& value) const {
    try {
      // std::stoi throws for text that is not a number or does not fit an int. Both cases end as a
      // false result with `value` left as it was.
      value = std::stoi(text);
      return true;
    } catch (...) {
      return false;
    }
  }
  void Fail() { throw std::runtime_error("fixture failed"); }

 private:
  std::string name_;
};
int Fixture::instances = 0;
std::string Fixture::version = "1.0";

std::string Text(LuaState& s, std::string_view chunk) {
  auto r = s.DoString(chunk);
  return r.empty() ? "<none>" : r.front().AsText();
}

// Gives the tests two members without a setter, "doubled" and the static "version", and one getter
// that throws, "broken". The Describe forms differ in argument count or type, so the returned text
// tells which one was picked.
void BindFixture(LuaState& s) {
  ClassBinder<Fixture>(s, "Game.Fixture")
      .Constructor<int>()
      .Field("count", &Fixture::count)
      .Property("name", &Fixture::Name, &Fixture::SetName)
      .Property("broken", [](Fixture&) -> int { throw std::runtime_error("getter failed"); })
      .Property("doubled", [](Fixture& f) { return f.count * 2; })
      .Method("Add", &Fixture::Add)
      .Method("Position", &Fixture::Position)
      .Method("TryParse", &Fixture::TryParse)
      .Method("Fail", &Fixture::Fail)
      // Overloads by count and type.
      .Method(
          "Describe", [](Fixture&, double) { return std::string("double"); },
          [](Fixture&, std::int64_t) { return std::string("int64"); },
          [](Fixture&, const std::string&) { return std::string("text"); },
          [](Fixture&, int, int) { return std::string("two ints"); },
          [](Fixture&, std::shared_ptr<Fixture> other) {
            return "fixture " + std::to_string(other->count);
          })
      .Static("Sum",
              [](Rest rest) {
                double total = 0;
                for (const Value& v : rest.values) total += v.AsNumber();
                return total;
              })
      .Static("Join",
              [](const std::string& sep, Rest rest) {
                std::string out;
                // The separator is added once `out` has content: "-" with a, b, c grows as "a",
                // "a-b", "a-b-c".
                for (const Value& v : rest.values) out += (out.empty() ? "" : sep) + v.AsText();
                return out;
              })
      .StaticField("instances", &Fixture::instances)
      .StaticField("version", &Fixture::version, Access::ReadOnly);
}

class LuaBinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindingRegistry registry;
    registry.Add("fixture", BindFixture);
    s.Bind(registry);
  }
  LuaState s;
};

TEST_F(LuaBinderTest, ClassesFieldsAndProperties) {
  // f.count goes from 2 to 3 and g:Add(4) returns 5 + 4 = 9. Both ways of constructing are used,
  // called directly and through New.
  EXPECT_EQ(Text(s, R"(
    local f = Game.Fixture(2)
    local g = Game.Fixture.New(5)
    f.count = f.count + 1
    f.name = "bag"
    return f.count .. f.name .. g:Add(4) .. tostring(f == f) .. tostring(f == g)
  )"),
            "3bag9truefalse");
  // The result is the text "4" joined to "1.0", not a number; the C++ variable is then checked to
  // prove that the write reached it.
  EXPECT_EQ(
      Text(s, "Game.Fixture.instances = 4 return Game.Fixture.instances .. Game.Fixture.version"),
      "41.0");
  EXPECT_EQ(Fixture::instances, 4);
  EXPECT_THROW(s.DoString("Game.Fixture.New(1).missing()"), LuaError);
  EXPECT_THROW(s.DoString("Game.Fixture.New(1).Add = 1"), LuaError);
  // Static members outlive the LuaState, so the value is put back for the tests that follow.
  Fixture::instances = 0;
}

TEST_F(LuaBinderTest, AssigningWithoutSetterIsAnErrorAndStoresNothing) {
  // Instance and static members without a setter: the error names class and member, and the
  // next read is the live value. Other keys on a class table are still stored there.
  struct Case {
    const char* assign;
    const char* error;
  };
  for (const Case& c : {Case{"Game.Fixture(2).doubled = 9", "Game.Fixture.doubled is read-only"},
                        Case{"Game.Fixture.version = '2.0'", "Game.Fixture.version is read-only"},
                        Case{"Game.Fixture(2).Add = 1", "cannot set Game.Fixture.Add"}}) {
    EXPECT_EQ(Text(s, std::string("local ok, err = pcall(function() ") + c.assign +
                          " end) return tostring(ok) .. '|' .. err"),
              std::string("false|") + c.error)
        << c.assign;
  }
  // Had the failed assignment stored its 9 on the instance, this would read 9 instead of 5 * 2 =
  // 10.
  EXPECT_EQ(Text(s,
                 "local f = Game.Fixture(2) pcall(function() f.doubled = 9 end) f.count = 5 "
                 "return tostring(f.doubled)"),
            "10");
  // rawget bypasses metatables, so nil proves that the rejected write left no entry in the class
  // table that would hide the live value.
  EXPECT_EQ(Text(s, "return tostring(rawget(Game.Fixture, 'version'))"), "nil");
  Fixture::version = "1.1";
  EXPECT_EQ(Text(s, "return Game.Fixture.version"), "1.1");
  Fixture::version = "1.0";
  EXPECT_EQ(Text(s, "Game.Fixture.custom = 3 return tostring(Game.Fixture.custom)"), "3");
}

TEST_F(LuaBinderTest, OverloadsByCountAndType) {
  struct Case {
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {"1.5", "double"},         {"3", "double"},  // a plain number prefers the double overload
      {"Int64.New(3)", "int64"}, {"'x'", "text"},
      {"1, 2", "two ints"},      {"Game.Fixture(8)", "fixture 8"},
  };
  // The receiver is Game.Fixture(0), so "fixture 8" can only have come from the argument.
  for (const Case& c : cases) {
    EXPECT_EQ(Text(s, std::string("return Game.Fixture(0):Describe(") + c.args + ")"), c.expected)
        << c.args;
  }
  // Arguments that fit no form: no overload scores, or the one candidate's count or
  // conversion fails.
  const Case bad[] = {
      {"Game.Fixture(0):Describe(true)",
       "invalid arguments to method: Game.Fixture.Describe\n(instance, boolean)"},
      {"Game.Fixture.Join(true, 'a')", "invalid arguments to method: Game.Fixture.Join\n(boolean"},
      {"Game.Fixture(0):TryParse()", "invalid arguments to method: Game.Fixture.TryParse\n"},
  };
  for (const Case& c : bad) {
    try {
      s.DoString(c.args);
      // Reached when the chunk did not throw. ADD_FAILURE records this and lets the remaining
      // cases run.
      ADD_FAILURE() << c.args;
    } catch (const LuaError& e) {
      // The message is the error itself, not wrapped in another "Name: " prefix.
      EXPECT_EQ(e.message().rfind(c.expected, 0), 0u) << e.message();
    }
  }
}

TEST_F(LuaBinderTest, OutValuesAndTrailingArguments) {
  EXPECT_EQ(Text(s, "local x, y, z = Game.Fixture(7):Position() return x .. ',' .. y .. ',' .. z"),
            "1,7,3");
  // The method's own return value comes first and the out value after it: true, then 42.
  EXPECT_EQ(Text(s, "local ok, v = Game.Fixture(0):TryParse('42') return tostring(ok) .. v"),
            "true42");
  // The sums are 6.5 and, with no arguments, 0; joined as text they read "6.50".
  EXPECT_EQ(Text(s, "return tostring(Game.Fixture.Sum(1, 2, 3.5)) .. tostring(Game.Fixture.Sum())"),
            "6.50");
  EXPECT_EQ(Text(s, "return Game.Fixture.Join('-', 'a', 'b', 'c')"), "a-b-c");
}

TEST_F(LuaBinderTest, HostErrorsBecomeLuaErrors) {
  EXPECT_EQ(Text(s, R"(
    local ok, err = pcall(function() Game.Fixture(0):Fail() end)
    return tostring(ok) .. ":" .. err
  )"),
            "false:Game.Fixture.Fail: fixture failed");
  // Wrong argument types and counts, and calling a method with '.'.
  for (const char* bad : {"Game.Fixture(0):Add('x')", "Game.Fixture(0):Add()",
                          "Game.Fixture(0).Add(1)", "Game.Fixture('x')"}) {
    // In order: an argument that does not convert, a missing one, the number 1 taking the place of
    // self, and a constructor argument of the wrong type.
    EXPECT_THROW(s.DoString(bad), LuaError) << bad;
  }
  // A Lua error inside a host call inside Lua comes back through every boundary.
  BindFunction(s, "CallBack", [](LuaFunction f) { return f.Invoke(Value(1)); });
  // error() puts the chunk position in front of its text, so the test searches for "inner 1"
  // instead of comparing the whole message.
  EXPECT_EQ(Text(s, R"(
    local ok, err = pcall(CallBack, function(x) error("inner " .. x) end)
    return tostring(ok) .. ":" .. tostring(err:find("inner 1") ~= nil)
  )"),
            "false:true");
  EXPECT_EQ(Text(s, "return CallBack(function(x) return 'fine' .. x end)"), "fine1");
  // The same from inside a coroutine.
  EXPECT_EQ(
      Text(
          s,
          "return coroutine.wrap(function() return CallBack(function(x) return 'co' .. x end) end)()"),
      "co1");
  // A Lua error raised under a C++ frame (a failing getter reached through __index).
  for (int i = 0; i < 3; ++i) {
    // Repeated so that a failure leaving something behind in the state would show up in a later
    // round; the Describe call after the loop checks that ordinary calls still work.
    EXPECT_EQ(
        Text(s, "local ok, err = pcall(function() return Game.Fixture(0).broken end) return err"),
        "Game.Fixture.broken: getter failed");
  }
  EXPECT_EQ(Text(s, "return Game.Fixture(4):Describe(1, 2)"), "two ints");
}

TEST_F(LuaBinderTest, EnumsAndFreeFunctions) {
  BindEnum(s, "Artifact.EState", {{"None", 0}, {"HotfixRunning", 4}});
  BindFunction(
      s, "LuaHelper.GetMoneyString", [](double) { return std::string("double"); },
      [](std::int64_t) { return std::string("int64"); });
  // The enum member reads as the number 4, a plain 5 selects the double form and a boxed Int64 the
  // other one.
  EXPECT_EQ(Text(s,
                 "return Artifact.EState.HotfixRunning .. LuaHelper.GetMoneyString(5) .. "
                 "LuaHelper.GetMoneyString(Int64.New(5))"),
            "4doubleint64");
}

TEST_F(LuaBinderTest, DelegatesCallLuaAndGoQuietAfterDispose) {
  // A state of its own, held by pointer, so that it can be disposed while the delegates made from
  // it live on.
  auto other = std::make_unique<LuaState>();
  other->DoString("seen = '' function On(a, b) seen = seen .. a .. tostring(b) return #seen end");
  auto onEvent = MakeDelegate<int(std::string, bool)>(other->GetFunction("On"));
  auto fire = MakeDelegate<void(int)>(other->GetFunction("On"));
  // `seen` becomes "xtrue", whose length 5 is the result. The next delegate passes one argument,
  // so b is nil and "3nil" is appended; its result is dropped because the signature returns void.
  EXPECT_EQ(onEvent("x", true), 5);
  fire(3);
  EXPECT_EQ(other->Get("seen").AsText(), "xtrue3nil");
  other.reset();
  // With its state gone the call has no result, and the delegate returns 0 for its int.
  EXPECT_EQ(onEvent("y", false), 0);
  fire(1);  // nothing happens
}

TEST_F(LuaBinderTest, DelegateArgumentsAreCoOwnedByLuaUntilCollected) {
  // Each call replaces `held`, so the table from the first call becomes garbage when the second
  // one stores its own.
  s.DoString("seen = '' function Keep(a, b) held = {a, b} seen = seen .. a:Add(1) .. b.count end");
  auto keep = MakeDelegate<void(std::shared_ptr<Fixture>, const std::shared_ptr<Fixture>&)>(
      s.GetFunction("Keep"));
  auto a = std::make_shared<Fixture>(1);
  const auto b = std::make_shared<Fixture>(7);
  keep(a, b);  // the caller keeps what it passes
  ASSERT_NE(a, nullptr);
  const std::weak_ptr<Fixture> weak = a;
  keep(std::move(a), b);  // handed over: Lua alone holds it now
  // a.count goes from 1 to 2 and then 3 while b.count stays 7, which gives "27" followed by "37".
  EXPECT_EQ(Text(s, "return seen"), "2737");
  s.Collect();
  // The host gave up its pointer, so the object survives this collection only through the `held`
  // table.
  EXPECT_FALSE(weak.expired());
  s.DoString("held = nil");
  s.Collect();
  EXPECT_TRUE(weak.expired());
  // The boxes made for b in both calls are collected too, which leaves the test's own pointer as
  // the single owner.
  EXPECT_EQ(b.use_count(), 1);
}

struct Other {
  std::string Kind() const { return "other"; }
};

// A class pushed before and right after it is bound, then pushes of two classes in turn.
TEST_F(LuaBinderTest, EachInstanceGetsTheMetatableOfItsOwnClass) {
  s.DoString(R"(
    seen = ''
    function Show(o) seen = seen .. tostring(o):sub(1, 4) .. ' ' end
    function Kind(o) seen = seen .. o:Kind() .. ' ' end
    function Both(f, o) seen = seen .. f:Add(1) .. o:Kind() .. ' ' end
  )");
  using OtherCall = void(std::shared_ptr<Other>);
  auto show = MakeDelegate<OtherCall>(s.GetFunction("Show"));
  auto kind = MakeDelegate<OtherCall>(s.GetFunction("Kind"));
  auto both =
      MakeDelegate<void(std::shared_ptr<Fixture>, std::shared_ptr<Other>)>(s.GetFunction("Both"));
  auto f = std::make_shared<Fixture>(0);
  auto o = std::make_shared<Other>();
  // Without a bound class the box has the default metatable, and the first four letters of its
  // tostring are "user". This lookup must not be remembered as a miss, or the Kind call after
  // binding would fail.
  show(o);  // not bound yet
  ClassBinder<Other>(s, "Game.Other").Method("Kind", &Other::Kind);
  kind(o);
  // Pushing a Fixture and then an Other switches class on every argument, so a stale last-found
  // metatable in ClassMetatable would give one of them the wrong methods. Add(1) returns 1 here
  // and 2 in the next call.
  both(f, o);
  both(f, o);
  EXPECT_EQ(Text(s, "return seen"), "user other 1other 2other ");
}

TEST(LuaObjectTest, DestroyedEngineObjectIsALuaErrorNeverACrash) {
  // Declared before the state, so the stepper is destroyed after it.
  testing_support::FrameStepper stepper;
  stepper.Start();
  LuaState s;
  ClassBinder<SceneObject>(s, "Vorta.SceneObject")
      .Property("name", [](SceneObject& o) { return o.Name(); })
      .Method("SetActive", [](SceneObject& o, bool on) { o.SetActiveSelf(on); });
  SceneObject* obj = SceneObject::Create("Bag");
  // Captures the plain pointer, so the chunks call Find only before the object is destroyed.
  BindFunction(s, "Find", [obj]() { return obj; });
  BindFunction(s, "IsNull", [](SceneObject* o) { return o == nullptr; });
  s.DoString("held = Find()");
  // The array holds a reference to the object, not a copy, so its entry goes dead together with
  // the object.
  s.Set("stored", Value(HostArray{Value(Ref<Object>(obj))}));
  // PushObject makes a new box for every push, so `held == Find()` compares two userdata and is
  // true because both refer to the same object.
  EXPECT_EQ(Text(s, "return held.name .. tostring(held == Find()) .. tostring(IsNull(held))"),
            "Bagtruefalse");
  DestroyNow(obj);
  try {
    s.DoString("return held.name");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("attempt to use a destroyed Vorta.SceneObject"), std::string::npos)
        << e.message();
  }
  EXPECT_THROW(s.DoString("held:SetActive(false)"), LuaError);
  // Passing a dead object as an argument is allowed and gives the host a null pointer, whereas
  // using its members raises an error.
  EXPECT_EQ(Text(s, "return tostring(IsNull(held)) .. tostring(held)"),
            "truenull (destroyed object)");
  EXPECT_TRUE(s.Get("held").IsNil());                       // absent on the host side
  EXPECT_EQ(Text(s, "return tostring(stored[0])"), "nil");  // a dead handle kept by the host
}

}  // namespace
}  // namespace vorta::lua
