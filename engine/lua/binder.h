// The binder: a small way to expose host classes and functions to Lua.
//
//   ClassBinder<Fixture>(state, "Game.Fixture")   // global table Game.Fixture
//       .Constructor<int>()                        // Fixture(3) / Fixture.New(3) (plain classes)
//       .Method("Get", &Fixture::Get)              // obj:Get()
//       .Method("Format", &Fixture::FormatNumber,  // overloads: picked by argument count,
//               &Fixture::FormatText)              // then by how well each argument fits
//       .Field("count", &Fixture::count)           // obj.count, read and write
//       .Property("name", &Fixture::GetName, &Fixture::SetName)
//       .Property("size", &Fixture::Size)          // read only
//       .Static("Parse", &Fixture::Parse)          // Game.Fixture.Parse(...)
//       .StaticField("instances", &Fixture::instances)
//       .StaticProperty("Version", &GetVersion);
//   BindFunction(state, "LuaHelper.GetMoneyString", &MoneyFromDouble, &MoneyFromInt64);
//   BindEnum(state, "Artifact.EState", {{"None", 0}, {"Initializing", 1}});
//
// Functions may be function pointers, member function pointers or captureless-or-capturing
// lambdas. A method given as a free function or lambda takes the object as its first
// parameter (T&, const T& or T*).
//
// Parameters: see convert.h for the types that cross. A non-const lvalue reference parameter
// (`float& x`) is an out-value: it takes no Lua argument, and its final value is returned as an
// extra result after the return value, in parameter order. A last parameter of type Rest takes
// every remaining Lua argument as one host array. A lua_State* parameter takes no argument and
// receives the calling thread (for raw stack access).
//
// Overloads: candidates whose argument count fits (exactly, or at least the named ones with a
// Rest) are scored per argument (exact fit 2, conversion 1) and the best wins, the earliest on
// a tie; so a Lua number picks a double overload before an integer one. Arguments that fit no
// candidate (none scores, or the one candidate's count or conversions fail) raise the Lua error
// "invalid arguments to method: Name", with the argument types on a second line.
//
// Assigning a property or field that has no setter, on an instance or on the class table, is a
// Lua error ("Game.Fixture.size is read-only") that stores nothing; other keys assigned on a
// class table are stored there.
//
// Errors: a C++ exception thrown by a bound function becomes a Lua error at the call site
// ("Name: message"), which pcall catches. Using a destroyed engine object as `self` is a Lua
// error ("attempt to use a destroyed <Type>"); as an argument it arrives as null.
//
// Engine object classes (derived from vorta::Object) are pushed with the metatable of their
// most derived bound class; Base<B>() copies the members of an already bound base class.
// Plain classes cross as std::shared_ptr<T> (Constructor makes one).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/lua/convert.h"
#include "engine/lua/lua_state.h"

namespace vorta::lua {

// ---- candidates and overload sets ----

class Candidate {
 public:
  virtual ~Candidate() = default;
  // Fit of the arguments at first..first+n-1 (self included for methods): < 0 when it does not
  // fit.
  virtual int Score(lua_State* L, int first, int n) const = 0;
  virtual bool CountFits(int n) const = 0;
  // Runs the call and pushes the results; returns their number. Throws on bad arguments.
  virtual int Invoke(lua_State* L, int first, int n) const = 0;
};

// Arguments that do not fit a candidate (count or conversion).
class ArgumentMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CallableBox : Box {
  CallableBox() : Box(BoxKind::Callable) {}
  std::string name;
  std::vector<std::unique_ptr<Candidate>> candidates;
};

// Pushes a C closure calling the overload set; `call` is the C function to use (the generic
// overload resolution when null).
void PushCallable(lua_State* L, std::string name,
                  std::vector<std::unique_ptr<Candidate>> candidates, lua_CFunction call = nullptr);
// "name: message" for an error raised inside a bound function.
std::string CallError(const std::string& name, const std::exception& e);
// "invalid arguments to method: name", then the types of the n arguments (and detail).
std::string InvalidArguments(lua_State* L, const std::string& name, int n, std::string_view detail);

// The call of a function with one candidate, without overload resolution or a virtual call.
template <typename C>
int CallSingle(lua_State* L) {
  auto* box = static_cast<CallableBox*>(static_cast<Box*>(lua_touserdata(L, lua_upvalueindex(1))));
  const C& c = static_cast<const C&>(*box->candidates.front());
  const int n = lua_gettop(L);
  try {
    return c.C::Invoke(L, 1, n);
  } catch (const ArgumentMismatch& e) {
    throw std::runtime_error(InvalidArguments(L, box->name, n, e.what()));
  } catch (const std::exception& e) {
    throw std::runtime_error(CallError(box->name, e));
  }
}

// The candidates of `overloads` with the C function that calls them best.
struct Overloads {
  std::vector<std::unique_ptr<Candidate>> candidates;
  lua_CFunction call = nullptr;
};

template <typename... C>
Overloads MakeOverloads(std::unique_ptr<C>... candidates) {
  Overloads o;
  (o.candidates.push_back(std::move(candidates)), ...);
  if constexpr (sizeof...(C) == 1) {
    o.call = &Guarded<CallSingle<C...>>;
  }
  return o;
}

namespace detail {

template <typename... T>
struct TypeList {};

template <typename P>
inline constexpr bool kIsOut =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
template <typename P>
inline constexpr bool kIsRest = std::is_same_v<Stored<P>, Rest>;
// A lua_State* parameter takes no argument: it receives the calling thread.
template <typename P>
inline constexpr bool kIsState = std::is_same_v<Stored<P>, lua_State*>;
// Takes no Lua argument.
template <typename P>
inline constexpr bool kNoArg = kIsOut<P> || kIsState<P>;

template <typename... P>
struct Layout {
  static constexpr std::size_t N = sizeof...(P);
  static constexpr std::array<bool, N> out{kNoArg<P>...};
  static constexpr std::array<bool, N> rest{kIsRest<P>...};
  static constexpr std::array<int, N> pos = [] {
    std::array<int, N> a{};
    int k = 0;
    for (std::size_t i = 0; i < N; ++i) a[i] = out[i] ? -1 : k++;
    return a;
  }();
  static constexpr int consumed = [] {
    int k = 0;
    for (std::size_t i = 0; i < N; ++i) k += out[i] ? 0 : 1;
    return k;
  }();
  static constexpr bool hasRest = [] {
    for (std::size_t i = 0; i < N; ++i) {
      if (rest[i]) return true;
    }
    return false;
  }();
  static_assert(
      !hasRest ||
          [] {
            // Rest must be the last parameter that takes Lua arguments.
            bool seen = false;
            for (std::size_t i = 0; i < N; ++i) {
              if (seen && !out[i]) return false;
              if (rest[i]) seen = true;
            }
            return true;
          }(),
      "Rest must be the last Lua parameter");
};

// `self` for methods.
template <typename T>
T& SelfOf(lua_State* L, int index) {
  if constexpr (std::is_base_of_v<Object, T>) {
    Box* b = ToBox(L, index);
    if (b == nullptr || b->kind != BoxKind::Object) {
      throw std::runtime_error(TypeMismatch(L, index, T::StaticTypeName()) +
                               " as self; use ':' to call methods");
    }
    auto& ref = static_cast<ObjectBox*>(b)->ref;
    Object* o = ref.GetOrNull();
    if (o == nullptr) {
      throw std::runtime_error(
          "attempt to use a destroyed " +
          std::string(ref.LifeBlock() ? ref.LifeBlock()->type_name : T::StaticTypeName()));
    }
    T* t = dynamic_cast<T*>(o);
    if (t == nullptr)
      throw std::runtime_error(TypeMismatch(L, index, T::StaticTypeName()) + " as self");
    return *t;
  } else {
    Box* b = ToBox(L, index);
    if (b == nullptr || b->kind != BoxKind::Instance ||
        static_cast<InstanceBox*>(b)->handle.type != typeid(T)) {
      throw std::runtime_error(TypeMismatch(L, index, "instance") +
                               " as self; use ':' to call methods");
    }
    return *static_cast<T*>(static_cast<InstanceBox*>(b)->handle.ptr.get());
  }
}

template <typename T>
int SelfScore(lua_State* L, int index) {
  Box* b = ToBox(L, index);
  if constexpr (std::is_base_of_v<Object, T>) {
    return b != nullptr && b->kind == BoxKind::Object ? 2 : -1;
  } else {
    return b != nullptr && b->kind == BoxKind::Instance &&
                   static_cast<InstanceBox*>(b)->handle.type == typeid(T)
               ? 2
               : -1;
  }
}

template <typename P>
decltype(auto) Pass(Arg<P>& a) {
  if constexpr (std::is_same_v<Stored<P>, const char*>) {
    return a.c_str();
  } else if constexpr (std::is_lvalue_reference_v<P>) {
    return (a);
  } else {
    return std::move(a);
  }
}

// Self: void for plain functions, else the class; SelfParam: how f takes it (C&, const C&, C*),
// or void for member pointers.
template <typename F, typename Self, typename SelfParam, typename R, typename... P>
class FunctionCandidate final : public Candidate {
  using Lay = Layout<P...>;
  static constexpr int kSelf = std::is_void_v<Self> ? 0 : 1;

 public:
  explicit FunctionCandidate(F f) : f_(std::move(f)) {}

  bool CountFits(int n) const override {
    int args = n - kSelf;
    return Lay::hasRest ? args >= Lay::consumed - 1 : args == Lay::consumed;
  }

  int Score(lua_State* L, int first, int n) const override {
    if (!CountFits(n)) return -1;
    int total = Lay::hasRest ? 0 : 1;
    if constexpr (kSelf == 1) {
      if (SelfScore<Self>(L, first) < 0) return -1;
    }
    bool ok = true;
    ScoreEach(L, first + kSelf, total, ok, std::index_sequence_for<P...>{});
    return ok ? total : -1;
  }

  int Invoke(lua_State* L, int first, int n) const override {
    if (!CountFits(n)) {
      throw ArgumentMismatch("wrong number of arguments (" + std::to_string(n - kSelf) + ")");
    }
    return Run(L, first, n, std::index_sequence_for<P...>{});
  }

 private:
  template <std::size_t... I>
  void ScoreEach([[maybe_unused]] lua_State* L, [[maybe_unused]] int first,
                 [[maybe_unused]] int& total, [[maybe_unused]] bool& ok,
                 std::index_sequence<I...>) const {
    (ScoreOne<I, P>(L, first, total, ok), ...);
  }

  template <std::size_t I, typename Q>
  void ScoreOne(lua_State* L, int first, int& total, bool& ok) const {
    if constexpr (!kNoArg<Q> && !kIsRest<Q>) {
      if (!ok) return;
      int s = Convert<Arg<Q>>::Score(L, first + Lay::pos[I]);
      if (s <= 0) ok = false;
      total += s;
    }
  }

  template <std::size_t I, typename Q>
  Arg<Q> Take(lua_State* L, int first, int last) const {
    if constexpr (kIsState<Q>) {
      return L;
    } else if constexpr (kIsOut<Q>) {
      return Arg<Q>{};
    } else if constexpr (kIsRest<Q>) {
      HostArray values;
      for (int i = first + Lay::pos[I]; i <= last; ++i) values.push_back(ToValue(L, i));
      return Rest(std::move(values));
    } else {
      int index = first + Lay::pos[I];
      try {
        return Convert<Arg<Q>>::Get(L, index);
      } catch (const std::runtime_error& e) {
        throw ArgumentMismatch("bad argument #" + std::to_string(index - first + 1) + " (" +
                               e.what() + ")");
      }
    }
  }

  template <std::size_t... I>
  int Run(lua_State* L, int first, int n, std::index_sequence<I...>) const {
    [[maybe_unused]] int last = first + n - 1;
    [[maybe_unused]] int argFirst = first + kSelf;
    std::tuple<Arg<P>...> args{Take<I, P>(L, argFirst, last)...};
    int results = 0;
    if constexpr (std::is_void_v<R>) {
      Call(L, first, args, std::index_sequence<I...>{});
    } else {
      decltype(auto) r = Call(L, first, args, std::index_sequence<I...>{});
      Convert<Stored<R>>::Push(L, r);
      results = 1;
    }
    (PushOut<I, P>(L, args, results), ...);
    return results;
  }

  template <std::size_t I, typename Q>
  static void PushOut(lua_State* L, std::tuple<Arg<P>...>& args, int& results) {
    if constexpr (kIsOut<Q>) {
      Convert<Stored<Q>>::Push(L, std::get<I>(args));
      ++results;
    }
  }

  template <std::size_t... I>
  decltype(auto) Call(lua_State* L, int first, std::tuple<Arg<P>...>& args,
                      std::index_sequence<I...>) const {
    if constexpr (kSelf == 0) {
      (void)L;
      (void)first;
      return f_(Pass<P>(std::get<I>(args))...);
    } else if constexpr (std::is_void_v<SelfParam>) {
      Self& self = SelfOf<Self>(L, first);
      return (self.*f_)(Pass<P>(std::get<I>(args))...);
    } else if constexpr (std::is_pointer_v<SelfParam>) {
      Self& self = SelfOf<Self>(L, first);
      return f_(&self, Pass<P>(std::get<I>(args))...);
    } else {
      Self& self = SelfOf<Self>(L, first);
      return f_(self, Pass<P>(std::get<I>(args))...);
    }
  }

  F f_;
};

// Signature of a callable.
template <typename F>
struct Sig : Sig<decltype(&F::operator())> {
  static constexpr bool kMemberPtr = false;
};
template <typename R, typename... P>
struct Sig<R (*)(P...)> {
  using Ret = R;
  using Params = TypeList<P...>;
  static constexpr bool kMemberPtr = false;
};
template <typename R, typename... P>
struct Sig<R (*)(P...) noexcept> : Sig<R (*)(P...)> {};
template <typename C, typename R, typename... P>
struct Sig<R (C::*)(P...)> {
  using Ret = R;
  using Params = TypeList<P...>;
  using Class = C;
  static constexpr bool kMemberPtr = true;
};
template <typename C, typename R, typename... P>
struct Sig<R (C::*)(P...) const> : Sig<R (C::*)(P...)> {};
template <typename C, typename R, typename... P>
struct Sig<R (C::*)(P...) noexcept> : Sig<R (C::*)(P...)> {};
template <typename C, typename R, typename... P>
struct Sig<R (C::*)(P...) const noexcept> : Sig<R (C::*)(P...)> {};

template <typename F, typename R, typename... P>
auto MakeStatic(F f, TypeList<P...>) {
  return std::make_unique<FunctionCandidate<F, void, void, R, P...>>(std::move(f));
}

template <typename F, typename R, typename S, typename... P>
auto MakeFreeMethod(F f, TypeList<S, P...>) {
  using Self = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<S>>>;
  return std::make_unique<FunctionCandidate<F, Self, S, R, P...>>(std::move(f));
}

// Candidates come back as their concrete type, so single functions can be called directly.
template <typename F>
auto StaticCandidate(F f) {
  if constexpr (std::is_function_v<std::remove_pointer_t<F>>) {
    using G = std::decay_t<F>;
    return MakeStatic<G, typename Sig<G>::Ret>(G(f), typename Sig<G>::Params{});
  } else {
    using S = Sig<std::decay_t<F>>;
    static_assert(!std::is_member_function_pointer_v<F>, "use Method for member functions");
    return MakeStatic<F, typename S::Ret>(std::move(f), typename S::Params{});
  }
}

template <typename T, typename F>
auto MethodCandidate(F f) {
  if constexpr (std::is_member_function_pointer_v<F>) {
    using S = Sig<F>;
    return [&]<typename... P>(TypeList<P...>) {
      return std::make_unique<FunctionCandidate<F, T, void, typename S::Ret, P...>>(f);
    }(typename S::Params{});
  } else if constexpr (std::is_function_v<std::remove_pointer_t<F>>) {
    using G = std::decay_t<F>;
    return MakeFreeMethod<G, typename Sig<G>::Ret>(G(f), typename Sig<G>::Params{});
  } else {
    using S = Sig<F>;
    return MakeFreeMethod<F, typename S::Ret>(std::move(f), typename S::Params{});
  }
}

}  // namespace detail

// ---- registration helpers ----

// Pushes the table at a dotted global path, creating missing tables on the way.
void PushNamespace(lua_State* L, std::string_view dottedName);

// Sets a function (one or more overloads) at a dotted global path.
template <typename... F>
void BindFunction(LuaState& state, std::string_view dottedName, F... overloads) {
  static_assert(sizeof...(F) > 0);
  lua_State* L = state.L();
  Overloads o = MakeOverloads(detail::StaticCandidate(std::move(overloads))...);
  std::size_t dot = dottedName.rfind('.');
  std::string_view leaf = dot == std::string_view::npos ? dottedName : dottedName.substr(dot + 1);
  if (dot == std::string_view::npos) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  } else {
    PushNamespace(L, dottedName.substr(0, dot));
  }
  PushCallable(L, std::string(dottedName), std::move(o.candidates), o.call);
  lua_setfield(L, -2, std::string(leaf).c_str());
  lua_pop(L, 1);
}

// An enum as a table of numbers at a dotted global path.
void BindEnum(LuaState& state, std::string_view dottedName,
              std::initializer_list<std::pair<std::string_view, double>> values);

ClassTables& OpenClass(LuaState& state, std::type_index type, std::string_view dottedName,
                       bool engineObject);
// Copies methods and properties of base into derived (base must be bound first).
void InheritClass(LuaState& state, std::type_index derived, std::type_index base);
// Adds a closure of candidates to one of the class's tables under name.
void AddMember(LuaState& state, int tableRef, std::string_view className, std::string_view name,
               Overloads overloads);

enum class Access { ReadWrite, ReadOnly };

template <typename T>
class ClassBinder {
 public:
  ClassBinder(LuaState& state, std::string_view dottedName)
      : state_(state),
        name_(dottedName),
        tables_(OpenClass(state, typeid(T), dottedName, std::is_base_of_v<Object, T>)) {}

  template <typename B>
  ClassBinder& Base() {
    static_assert(std::is_base_of_v<B, T>);
    InheritClass(state_, typeid(T), typeid(B));
    return *this;
  }

  template <typename... A>
  ClassBinder& Constructor() {
    static_assert(!std::is_base_of_v<Object, T>, "engine objects are created by the engine");
    return Static("New", [](A... a) { return std::make_shared<T>(std::move(a)...); });
  }

  template <typename... F>
  ClassBinder& Method(std::string_view name, F... overloads) {
    AddMember(state_, tables_.methods, name_, name,
              MakeOverloads(detail::MethodCandidate<T>(std::move(overloads))...));
    return *this;
  }

  template <typename... F>
  ClassBinder& Static(std::string_view name, F... overloads) {
    AddMember(state_, tables_.classTable, name_, name,
              MakeOverloads(detail::StaticCandidate(std::move(overloads))...));
    return *this;
  }

  template <typename M>
  ClassBinder& Field(std::string_view name, M T::*field, Access access = Access::ReadWrite) {
    Getter(name, [field](T& self) -> const M& { return self.*field; });
    if (access == Access::ReadWrite) {
      Setter(name, [field](T& self, Arg<M> v) { self.*field = std::move(v); });
    }
    return *this;
  }

  template <typename G>
  ClassBinder& Property(std::string_view name, G getter) {
    Getter(name, getter);
    return *this;
  }

  template <typename G, typename S>
  ClassBinder& Property(std::string_view name, G getter, S setter) {
    Getter(name, getter);
    Setter(name, setter);
    return *this;
  }

  template <typename M>
  ClassBinder& StaticField(std::string_view name, M* var, Access access = Access::ReadWrite) {
    StaticGetter(name, [var]() -> const M& { return *var; });
    if (access == Access::ReadWrite) {
      StaticSetter(name, [var](Arg<M> v) { *var = std::move(v); });
    }
    return *this;
  }

  template <typename G>
  ClassBinder& StaticProperty(std::string_view name, G getter) {
    StaticGetter(name, getter);
    return *this;
  }

  template <typename G, typename S>
  ClassBinder& StaticProperty(std::string_view name, G getter, S setter) {
    StaticGetter(name, getter);
    StaticSetter(name, setter);
    return *this;
  }

 private:
  template <typename F>
  void Getter(std::string_view name, F f) {
    AddMember(state_, tables_.getters, name_, name,
              MakeOverloads(detail::MethodCandidate<T>(std::move(f))));
  }
  template <typename F>
  void Setter(std::string_view name, F f) {
    AddMember(state_, tables_.setters, name_, name,
              MakeOverloads(detail::MethodCandidate<T>(std::move(f))));
  }
  template <typename F>
  void StaticGetter(std::string_view name, F f) {
    AddMember(state_, tables_.staticGetters, name_, name,
              MakeOverloads(detail::StaticCandidate(std::move(f))));
  }
  template <typename F>
  void StaticSetter(std::string_view name, F f) {
    AddMember(state_, tables_.staticSetters, name_, name,
              MakeOverloads(detail::StaticCandidate(std::move(f))));
  }

  LuaState& state_;
  std::string name_;
  ClassTables tables_;
};

}  // namespace vorta::lua
