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
      name += typeToString(a, false, getAsm);
    }
    name += ']';
  }
  name += suffix;
  if (!getAsm || type->IsCoreLibrary()) return name;
  if (root) return name + "," + type->Module();
  return "[" + name + "," + type->Module() + "]";
}

TypeUtil::TypeTable TypeUtil::CreateTypeTable() {
  for (auto& list : m_SimplePool) {
    list.clear();
    list.reserve(32);
  }
  m_SimplePoolUsedCount = 0;
  TypeTable table;
  for (const Type* t : TypeRegistry::Global().Types()) {
    table[typeToString(t, true, false)] = t;  // names are unique: the registry refuses repeats
  }
  return table;
}

std::vector<const vorta::Type*>* TypeUtil::NewList() {
  if (m_SimplePoolUsedCount >= kPoolSize) return nullptr;
  auto* list = &m_SimplePool[size_t(m_SimplePoolUsedCount++)];
  list->clear();
  return list;
}

void TypeUtil::ResetPool() { m_SimplePoolUsedCount = 0; }

const vorta::Type* TypeUtil::Lookup(std::string_view piece) {
  auto it = m_TypeTable->find(std::string(piece));
  return it == m_TypeTable->end() ? nullptr : it->second;
}

const vorta::Type* TypeUtil::StringToTypeWithoutAssembly(std::string_view name) {
  return Parse(name, false);
}

const vorta::Type* TypeUtil::StringToType(std::string_view name) { return Parse(name, true); }

const vorta::Type* TypeUtil::Parse(std::string_view name, bool checkModules) {
  ResetPool();
  // The table follows the registry: types registered after a parse are found by the next one.
  const std::uint64_t version = TypeRegistry::Global().Version();
  if (!m_TypeTable || m_TypeTableVersion != version) {
    m_TypeTable = CreateTypeTable();
    m_TypeTableVersion = version;
  }
  if (name.empty()) return nullptr;

  // One open bracket: a generic argument list, or the brackets around one module-qualified
  // argument (which holds the list size at its opening and where its module name starts).
  struct Level {
    bool generic;
    size_t listSize;
    long moduleStart;
  };
  std::vector<Level> levels{{false, 0, -1}};
  std::vector<std::vector<const Type*>*> lists;
  auto* result = NewList();
  lists.push_back(result);

  long start = 0, end = -1;
  int rank = 0;
  std::vector<int> ranks;     // array levels waiting for the current piece, innermost first
  bool inArraySuffix = false;
  bool afterArity = false;
  bool afterClose = false;    // a generic list just closed: array levels apply to its type
  bool afterBracket = false;  // any bracket just closed: an argument ended there

  auto applyRanks = [&](const Type* t) -> const Type* {
    for (int r : ranks) {
      if (!t) break;
      t = t->MakeArrayType(r);
    }
    ranks.clear();
    return t;
  };
  auto piece = [&](long i) { return name.substr(size_t(start), size_t((end >= 0 ? end : i) - start)); };

  const long n = long(name.size());
  for (long i = 0; i < n; ++i) {
    const char c = name[size_t(i)];
    if (c == '`') {
      if (inArraySuffix || afterBracket || !ranks.empty()) return nullptr;
      afterArity = true;
    } else if (c == '[') {
      if (inArraySuffix) return nullptr;
      if (afterBracket && !afterClose) return nullptr;
      if (afterClose) {
        inArraySuffix = true;
        rank = 1;
      } else if (afterArity) {
        const Type* def = Lookup(piece(i));
        if (!def || !def->IsGenericTypeDefinition() || !ranks.empty()) return nullptr;
        lists.back()->push_back(def);
        auto* args = NewList();
        if (!args) return nullptr;
        lists.push_back(args);
        levels.push_back({true, 0, -1});
        start = i + 1;
        end = -1;
        afterArity = false;
      } else if (i == start) {
        levels.push_back({false, lists.back()->size(), -1});
        start = i + 1;
        afterArity = false;
      } else {
        inArraySuffix = true;
        rank = 1;
        if (end < 0) end = i;
        afterArity = false;
      }
    } else if (c == ',') {
      if (inArraySuffix) {
        ++rank;
        continue;
      }
      if (end < 0) end = i;
      Level& top = levels.back();
      if (!top.generic) {
        if (top.moduleStart < 0) top.moduleStart = i + 1;  // the rest up to "]" is a module name
      } else {
        if (end > start) {
          const Type* t = applyRanks(Lookup(piece(i)));
          if (!t || (checkModules && !InModule(t, std::nullopt))) return nullptr;
          lists.back()->push_back(t);
        } else if (!afterBracket) {
          return nullptr;  // an empty argument
        }
        start = i + 1;
        end = -1;
      }
      afterArity = false;  // an argument after a closed generic one starts afresh
      afterClose = false;
      afterBracket = false;
    } else if (c == ']') {
      if (inArraySuffix) {
        inArraySuffix = false;
        if (afterClose) {
          auto& list = *lists.back();
          list.back() = list.back()->MakeArrayType(rank);
          if (!list.back()) return nullptr;
          start = i + 1;
        } else {
          ranks.push_back(rank);
        }
        continue;
      }
      if (levels.size() < 2) return nullptr;  // a closing bracket without an opening one
      const Level level = levels.back();
      levels.pop_back();
      if (end > start || (end < 0 && i > start)) {
        const Type* t = applyRanks(Lookup(piece(i)));
        if (!t) return nullptr;
        if (checkModules && level.generic && !InModule(t, std::nullopt)) return nullptr;
        lists.back()->push_back(t);
      } else if (!ranks.empty()) {
        return nullptr;
      }
      if (level.generic) {
        std::vector<const Type*>* args = lists.back();
        lists.pop_back();
        if (args->empty()) return nullptr;
        auto& below = *lists.back();
        below.back() = below.back()->MakeGenericType(*args);
        if (!below.back()) return nullptr;
        if (checkModules && levels.back().generic && !InModule(below.back(), std::nullopt)) {
          return nullptr;
        }
        afterArity = true;
        afterClose = true;
      } else {
        if (lists.back()->size() != level.listSize + 1) return nullptr;  // "[]" or "[a,b]"
        if (checkModules) {
          std::optional<std::string_view> module;
          if (level.moduleStart >= 0) module = name.substr(size_t(level.moduleStart), size_t(i - level.moduleStart));
          if (!InModule(lists.back()->back(), module)) return nullptr;
        }
        afterArity = false;
        afterClose = false;
      }
      afterBracket = true;
      start = i + 1;
      end = -1;
    } else if (afterBracket && c != ' ') {
      return nullptr;  // after a closing bracket only a suffix, a separator or another "]"
    }
  }
  if (inArraySuffix || levels.size() != 1) return nullptr;

  std::optional<std::string_view> rootModule;
  if (levels.front().moduleStart >= 0) rootModule = name.substr(size_t(levels.front().moduleStart));
  const Type* found = nullptr;
  if (start == 0) {
    found = end < 0 ? Lookup(name) : applyRanks(Lookup(name.substr(0, size_t(end))));
  } else if (result->size() == 1 && lists.size() == 1) {
    found = result->front();
  }
  if (found && checkModules && !InModule(found, rootModule)) return nullptr;
  return found;
}

std::string TypeUtil::ShortName(const Type* type, bool shortName) {
  if (!type) return {};
  if (shortName && !type->IsEnum()) {
    static constexpr std::pair<BuiltIn, const char*> kKeywords[] = {
        {BuiltIn::Boolean, "bool"},  {BuiltIn::Char, "char"},     {BuiltIn::SByte, "sbyte"},
        {BuiltIn::Byte, "byte"},     {BuiltIn::Int16, "short"},   {BuiltIn::UInt16, "ushort"},
        {BuiltIn::Int32, "int"},     {BuiltIn::UInt32, "uint"},   {BuiltIn::Int64, "long"},
        {BuiltIn::UInt64, "ulong"},  {BuiltIn::Single, "float"},  {BuiltIn::Double, "double"},
        {BuiltIn::Decimal, "decimal"}, {BuiltIn::String, "string"}, {BuiltIn::Void, "void"},
    };
    const TypeRegistry& r = type->Registry();
    for (const auto& [id, keyword] : kKeywords) {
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
    suffix += ArrayLevel(t->ArrayRank());
    t = t->ElementType();
  }
  std::string name = RemoveGenericTail(ShortName(t, shortName));
  const int to = int(t->GenericArguments().size());
  const int own = GetGenCount(t);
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
