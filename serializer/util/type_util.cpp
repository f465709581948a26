/*
 * Converts between types and their name strings in both directions, and builds display names.
 * Writing is recursive. Reading goes through Parse, which resets the list pool, rebuilds the name
 * table when the registry's version has changed, and feeds a NameParser one character at a time.
 * The parser cuts the text into pieces, looks them up in the table and gathers arguments in pooled
 * lists, until a closing bracket turns a definition and its list into a closed type. Table and
 * pool are static and shared, so one parse must end before another begins.
 */
#include "serializer/util/type_util.h"

#include <algorithm>

namespace Kestrune::Utilities {

using vorta::BuiltIn;
using vorta::TypeRegistry;

std::optional<TypeUtil::TypeTable> TypeUtil::m_TypeTable;
std::uint64_t TypeUtil::m_TypeTableVersion = 0;
std::array<std::vector<const vorta::Type*>, TypeUtil::kPoolSize> TypeUtil::m_SimplePool;
int TypeUtil::m_SimplePoolUsedCount = 0;

namespace {

// "[" + (rank - 1) commas + "]".
std::string ArrayLevel(int rank) {
  // Starts with rank + 1 commas and overwrites both ends: rank 3 gives ",,,," and then "[,,]",
  // rank 1 gives "[]".
  std::string s(size_t(rank + 1), ',');
  s.front() = '[';
  s.back() = ']';
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A module given in a name may carry further ", key=value" parts after the module's name.
bool InModule(const vorta::Type* t, std::optional<std::string_view> module) {
  if (!module) return t->IsCoreLibrary() || t->Module() == TypeUtil::kLibraryModule;
  // Without a comma, find returns npos and substr keeps the whole text; " ModuleA, key=value" is
  // cut and trimmed to "ModuleA".
  std::string_view m = Trim(module->substr(0, module->find(',')));
  return t->Module() == m;
}

}  // namespace

std::string TypeUtil::TypeToStringWithoutAssembly(const Type* type) {
  return typeToString(type, true, false);
}

std::string TypeUtil::TypeToString(const Type* type) { return typeToString(type, true, true); }

std::string TypeUtil::typeToString(const Type* type, bool root, bool getAsm) {
  if (!type) return {};
  std::string suffix;
  const Type* t = type;
  while (t->IsArray()) {
    // The walk goes from the outermost level inward and puts each level in front, so a 1-D array
    // of 2-D arrays gives "[]" and then "[,][]".
    suffix = ArrayLevel(t->ArrayRank()) + suffix;
    t = t->ElementType();
  }
  std::string name = t->Name();
  for (const Type* d = t->DeclaringType(); d; d = d->DeclaringType()) name = d->Name() + "+" + name;
  if (!t->Namespace().empty()) name = t->Namespace() + "." + name;
  if (t->IsGenericType() && !t->IsGenericTypeDefinition()) {
    name += '[';
    bool first = true;
    for (const Type* a : t->GenericArguments()) {
      if (!first) name += ',';
      first = false;
      // Arguments are never root, so one that carries a module gets its own brackets; otherwise
      // the comma before the module would read as the start of the next argument.
      name += typeToString(a, false, getAsm);
    }
    name += ']';
  }
  name += suffix;
  if (!getAsm || type->IsCoreLibrary()) return name;
  if (root) return name + "," + type->Module();
  return "[" + name + "," + type->Module() + "]";
}

// Also empties the pool and its count, so no list obtained from NewList may be in use across this
// call.
TypeUtil::TypeTable TypeUtil::CreateTypeTable() {
  for (auto& list : m_SimplePool) {
    list.clear();
    // Clearing a vector keeps its capacity, so later parses reuse this memory.
    list.reserve(32);
  }
  m_SimplePoolUsedCount = 0;
  TypeTable table;
  for (const Type* t : TypeRegistry::Global().Types()) {
    // Keys carry no module, so the parser looks up only the text before an argument list, array
    // suffix or module and compares modules separately.
    table[typeToString(t, true, false)] = t;  // names are unique: the registry refuses repeats
  }
  return table;
}

// Lists are handed out in order and return all at once through ResetPool. The array elements never
// move, so a pointer stays valid while its list grows.
std::vector<const vorta::Type*>* TypeUtil::NewList() {
  if (m_SimplePoolUsedCount >= kPoolSize) return nullptr;
  auto* list = &m_SimplePool[size_t(m_SimplePoolUsedCount++)];
  list->clear();
  return list;
}

void TypeUtil::ResetPool() { m_SimplePoolUsedCount = 0; }

const vorta::Type* TypeUtil::Lookup(std::string_view piece) {
  // Needs a filled table, which Parse ensures before it creates a parser.
  auto it = m_TypeTable->find(std::string(piece));
  return it == m_TypeTable->end() ? nullptr : it->second;
}

const vorta::Type* TypeUtil::StringToTypeWithoutAssembly(std::string_view name) {
  return Parse(name, false);
}

const vorta::Type* TypeUtil::StringToType(std::string_view name) { return Parse(name, true); }

namespace {

// The left-to-right scan of one type name: one step per character, the brackets, commas and
// arity marks each handled by a method of their own. A step returns false, and Finish null,
// for a name that is malformed or names no type.
class NameParser {
 public:
  using Type = vorta::Type;
  using LookupFn = const Type* (*)(std::string_view piece);

  // Takes the first pooled list for the result; Parse has just reset the pool, so it cannot be
  // null.
  NameParser(std::string_view name, bool checkModules, LookupFn lookup)
      : name_(name), checkModules_(checkModules), lookup_(lookup), result_(TypeUtil::NewList()) {
    // The bottom level stands for the whole name. It is not generic, so a comma here starts the
    // root's module name, and Close never pops it.
    levels_.push_back({false, 0, -1});
    lists_.push_back(result_);
  }

  bool Step(long i) {
    const char c = name_[size_t(i)];
    if (c == '`') return Tick();
    if (c == '[') return Open(i);
    if (c == ',') return Comma(i);
    if (c == ']') return Close(i);
    // Inside an array suffix only commas; after any closing bracket only another suffix, a
    // separator or another "]".
    if (inArraySuffix_) return false;
    // Text such as "Ns.Item[]x" fails here, while spaces after a bracket pass.
    return !((afterBracket_ || afterSuffix_) && c != ' ');
  }

  const Type* Finish() {
    // Rejects a name that ends inside an array suffix or with a bracket still open.
    if (inArraySuffix_ || levels_.size() != 1) return nullptr;
    std::optional<std::string_view> rootModule;
    if (levels_.front().moduleStart >= 0)
      rootModule = name_.substr(size_t(levels_.front().moduleStart));
    const Type* found = nullptr;
    // start_ moves only when an argument list or qualifying bracket opens or closes. At 0 the name
    // is a plain one, perhaps with array levels or a module; otherwise the type was already built
    // in the result list.
    if (start_ == 0) {
      found = end_ < 0 ? lookup_(name_) : ApplyRanks(lookup_(name_.substr(0, size_t(end_))));
    } else if (result_->size() == 1 && lists_.size() == 1) {
      found = result_->front();
    }
    if (found && checkModules_ && !InModule(found, rootModule)) return nullptr;
    return found;
  }

 private:
  // One open bracket: a generic argument list, or the brackets around one module-qualified
  // argument (which holds the list size at its opening and where its module name starts).
  struct Level {
    bool generic;
    size_t listSize;
    long moduleStart;
  };

  const Type* ApplyRanks(const Type* t) {
    // For "Ns.Item[,][]" the ranks are 2 and 1: first a 2-D array of Ns.Item, then a 1-D array of
    // those.
    for (int r : ranks_) {
      if (!t) break;
      t = t->MakeArrayType(r);
    }
    ranks_.clear();
    return t;
  }

  std::string_view Piece(long i) const {
    // end_ is set once a suffix or comma has ended the piece; until then the piece runs up to the
    // current character.
    return name_.substr(size_t(start_), size_t((end_ >= 0 ? end_ : i) - start_));
  }

  bool Tick() {
    if (inArraySuffix_ || afterBracket_ || !ranks_.empty()) return false;
    // Stays set through the following characters, so in "Outer`1+Inner[" the bracket still opens
    // an argument list.
    afterArity_ = true;
    return true;
  }

  bool Open(long i) {
    if (inArraySuffix_) return false;
    // A bracketed argument takes no suffix after its "]"; its array levels belong inside, before
    // the module name.
    if (afterBracket_ && !afterClose_) return false;
    // Must be tested before afterArity_, since both are set after a closed generic type; otherwise
    // its array suffix would be taken for a second argument list.
    if (afterClose_) {
      inArraySuffix_ = true;
      rank_ = 1;
    } else if (afterArity_) {
      const Type* def = lookup_(Piece(i));
      if (!def || !def->IsGenericTypeDefinition() || !ranks_.empty()) return false;
      // The definition holds the place of the finished type; CloseGenericList replaces it there.
      lists_.back()->push_back(def);
      auto* args = TypeUtil::NewList();
      // Closed lists are not returned during a parse and the result uses one of the 128, so a name
      // can open at most 127 argument lists.
      if (!args) return false;
      lists_.push_back(args);
      levels_.push_back({true, 0, -1});
      start_ = i + 1;
      end_ = -1;
      afterArity_ = false;
    } else if (i == start_) {
      // A bracket at the very start of a piece wraps a qualified argument; the list size is kept
      // to prove later that it added exactly one type.
      levels_.push_back({false, lists_.back()->size(), -1});
      start_ = i + 1;
      afterArity_ = false;
    } else {
      inArraySuffix_ = true;
      rank_ = 1;
      // Only the first suffix ends the name: for "Ns.Item[,][]" end_ stays 7 while both ranks are
      // collected.
      if (end_ < 0) end_ = i;
      afterArity_ = false;
    }
    return true;
  }

  bool Comma(long i) {
    if (inArraySuffix_) {
      ++rank_;
      return true;
    }
    afterSuffix_ = false;
    if (end_ < 0) end_ = i;
    Level& top = levels_.back();
    if (!top.generic) {
      if (top.moduleStart < 0) top.moduleStart = i + 1;  // the rest up to "]" is a module name
    } else {
      // With no text left, the argument must have been added by a bracket that just closed.
      if (end_ > start_) {
        const Type* t = ApplyRanks(lookup_(Piece(i)));
        // A piece still pending here has no module name of its own, so only the library and core
        // modules are accepted.
        if (!t || (checkModules_ && !InModule(t, std::nullopt))) return false;
        lists_.back()->push_back(t);
      } else if (!afterBracket_) {
        return false;  // an empty argument
      }
      start_ = i + 1;
      end_ = -1;
    }
    afterArity_ = false;  // an argument after a closed generic one starts afresh
    afterClose_ = false;
    afterBracket_ = false;
    return true;
  }

  bool Close(long i) {
    if (inArraySuffix_) return CloseArraySuffix(i);
    afterSuffix_ = false;
    if (levels_.size() < 2) return false;  // a closing bracket without an opening one
    const Level level = levels_.back();
    levels_.pop_back();
    // A pending piece ends at end_ or, if that is unset, here. In "[N.B`1[N.I],M]" the comma sets
    // end_ to 11, equal to start_, so "M" is not looked up as a type.
    if (end_ > start_ || (end_ < 0 && i > start_)) {
      const Type* t = ApplyRanks(lookup_(Piece(i)));
      if (!t) return false;
      // A bracketed argument is skipped here because its module name is checked below.
      if (checkModules_ && level.generic && !InModule(t, std::nullopt)) return false;
      lists_.back()->push_back(t);
    } else if (!ranks_.empty()) {
      return false;
    }
    if (level.generic) {
      if (!CloseGenericList()) return false;
    } else {
      if (lists_.back()->size() != level.listSize + 1) return false;  // "[]" or "[a,b]"
      if (checkModules_) {
        std::optional<std::string_view> module;
        if (level.moduleStart >= 0)
          module = name_.substr(size_t(level.moduleStart), size_t(i - level.moduleStart));
        if (!InModule(lists_.back()->back(), module)) return false;
      }
      afterArity_ = false;
      afterClose_ = false;
    }
    afterBracket_ = true;
    start_ = i + 1;
    end_ = -1;
    return true;
  }

  // The "]" of an array level: it applies to the closed generic type just written, or waits
  // for the piece it follows.
  bool CloseArraySuffix(long i) {
    inArraySuffix_ = false;
    afterSuffix_ = true;
    if (afterClose_) {
      auto& list = *lists_.back();
      // The type is wrapped in place, so further suffixes wrap the result again, outermost last.
      list.back() = list.back()->MakeArrayType(rank_);
      if (!list.back()) return false;
      start_ = i + 1;
    } else {
      ranks_.push_back(rank_);
    }
    return true;
  }

  // The "]" of a generic argument list: the definition below it becomes the closed type.
  bool CloseGenericList() {
    std::vector<const Type*>* args = lists_.back();
    lists_.pop_back();
    if (args->empty()) return false;
    auto& below = *lists_.back();
    // The arguments must be complete before this call; a null result makes the whole name fail.
    below.back() = below.back()->MakeGenericType(*args);
    if (!below.back()) return false;
    // The closed type is itself a bare argument if the level around it is generic. Otherwise its
    // module name may still follow, so the check waits for Close or Finish.
    if (checkModules_ && levels_.back().generic && !InModule(below.back(), std::nullopt)) {
      return false;
    }
    afterArity_ = true;
    afterClose_ = true;
    return true;
  }

  std::string_view name_;
  bool checkModules_;
  LookupFn lookup_;
  std::vector<Level> levels_;
  std::vector<std::vector<const Type*>*> lists_;
  std::vector<const Type*>* result_;

  // The current piece starts at start_; end_ is -1 while its end is open.
  long start_ = 0, end_ = -1;
  int rank_ = 0;
  std::vector<int> ranks_;  // array levels waiting for the current piece, innermost first
  bool inArraySuffix_ = false;
  bool afterArity_ = false;
  bool afterClose_ = false;    // a generic list just closed: array levels apply to its type
  bool afterBracket_ = false;  // any bracket just closed: an argument ended there
  bool afterSuffix_ = false;   // an array suffix just closed
};

}  // namespace

const vorta::Type* TypeUtil::Parse(std::string_view name, bool checkModules) {
  ResetPool();
  // The table follows the registry: types registered after a parse are found by the next one.
  const std::uint64_t version = TypeRegistry::Global().Version();
  if (!m_TypeTable || m_TypeTableVersion != version) {
    // Must come before the parser is created: building the table resets the pool, and the parser's
    // result list would be handed out a second time.
    m_TypeTable = CreateTypeTable();
    m_TypeTableVersion = version;
  }
  if (name.empty()) return nullptr;

  NameParser parser(name, checkModules, &TypeUtil::Lookup);
  for (long i = 0; i < long(name.size()); ++i) {
    if (!parser.Step(i)) return nullptr;
  }
  return parser.Finish();
}

std::string TypeUtil::ShortName(const Type* type, bool shortName) {
  if (!type) return {};
  if (shortName && !type->IsEnum()) {
    static constexpr std::pair<BuiltIn, const char*> kKeywords[] = {
        {BuiltIn::Boolean, "bool"},    {BuiltIn::Char, "char"},     {BuiltIn::SByte, "sbyte"},
        {BuiltIn::Byte, "byte"},       {BuiltIn::Int16, "short"},   {BuiltIn::UInt16, "ushort"},
        {BuiltIn::Int32, "int"},       {BuiltIn::UInt32, "uint"},   {BuiltIn::Int64, "long"},
        {BuiltIn::UInt64, "ulong"},    {BuiltIn::Single, "float"},  {BuiltIn::Double, "double"},
        {BuiltIn::Decimal, "decimal"}, {BuiltIn::String, "string"}, {BuiltIn::Void, "void"},
    };
    const TypeRegistry& r = type->Registry();
    for (const auto& [id, keyword] : kKeywords) {
      // Compares the type itself, not its name, so another type that happens to be called "Int32"
      // keeps its own name.
      if (r.BuiltInType(id) == type) return keyword;
    }
  }
  return type->Name();
}

std::string TypeUtil::RemoveGenericTail(std::string_view name) {
  size_t tick = name.rfind('`');
  return std::string(tick == std::string_view::npos ? name : name.substr(0, tick));
}

int TypeUtil::GetGenCount(const Type* type) {
  if (!type || !type->IsGenericType()) return 0;
  const Type* def = type->GenericTypeDefinition();
  int count = int(def->GenericArguments().size());
  // A nested definition also counts the parameters of its enclosing types: with three on Inner and
  // one on Outer, Inner's own count is 2.
  if (const Type* outer = def->DeclaringType()) count -= int(outer->GenericArguments().size());
  return count;
}

std::string TypeUtil::GetArgs(const Type* type, int from, int to, bool showNamespace,
                              bool shortName, bool showGenericTypeParamName) {
  if (!type || !type->IsGenericType()) return {};
  const auto& args = type->GenericArguments();
  from = std::clamp(from, 0, int(args.size()));
  to = std::clamp(to, from, int(args.size()));
  std::string out = "<";
  for (int i = from; i < to; ++i) {
    if (i > from) out += ',';
    const Type* a = args[size_t(i)];
    // A definition with two parameters gives "<T,U>" when names are wanted and "<,>" when not, as
    // the commas are written either way.
    if (a->IsGenericParameter() && showGenericTypeParamName) {
      out += a->Name();
    } else if (!type->IsGenericTypeDefinition()) {
      out += TypeToStringForDisplay(a, showNamespace, shortName, false, showGenericTypeParamName);
    }
  }
  return out + ">";
}

std::string TypeUtil::TypeToStringForDisplay(const Type* type, bool showNamespace, bool shortName,
                                             bool /*root*/, bool showGenericTypeParamName) {
  if (!type) return {};
  std::string suffix;
  const Type* t = type;
  while (t->IsArray()) {
    // Appends where typeToString prepends, so a 1-D array of 2-D arrays shows as "[][,]".
    suffix += ArrayLevel(t->ArrayRank());
    t = t->ElementType();
  }
  std::string name = RemoveGenericTail(ShortName(t, shortName));
  const int to = int(t->GenericArguments().size());
  const int own = GetGenCount(t);
  // Arguments of enclosing types come first, so blocks are taken from the right. For
  // Outer`1+Inner`2 with A, B, C, Inner owns 2 and blockEnd is 1; Outer then takes 0 to 1, giving
  // "Outer<A>.Inner<B,C>".
  int blockEnd = to - own;
  for (const Type* d = t->DeclaringType(); d; d = d->DeclaringType()) {
    const int count = GetGenCount(d);
    std::string args;
    if (count > 0) {
      args = GetArgs(t, blockEnd - count, blockEnd, showNamespace, shortName,
                     showGenericTypeParamName);
    }
    name = RemoveGenericTail(ShortName(d, shortName)) + args + "." + name;
    blockEnd -= count;
  }
  if (showNamespace && !t->Namespace().empty()) name = t->Namespace() + "." + name;
  return name + GetArgs(t, to - own, to, showNamespace, shortName, showGenericTypeParamName) +
         suffix;
}

}  // namespace Kestrune::Utilities
