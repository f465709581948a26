#pragma once
// Type name strings: what serializer streams store for a type, and display names.
//
// Name string of a type (typeToString):
//   [Namespace "."] {Enclosing "+"} Name ["`" arity] ["[" arg {"," arg} "]"] {"[" commas "]"}
// - the generic arguments of a closed type, those of its enclosing types first, each a name
//   string itself; a generic definition has no argument list;
// - one bracket pair per array level, rank - 1 commas inside, the outermost level last;
// - with modules, a root type gets ",module" and an argument "[name,module]"; types of the
//   core module never carry one.
// Examples: Ns.Outer+Inner, Ns.Item[,], Ns.Item[,][] (array of 2-D arrays), Ns.Box`1[Ns.Item],
// Ns.Box`1[Ns.Item][], Ns.Box`1[[Ns.Item,ModuleA]],ModuleB.
//
// The parser is a single left-to-right scan that borrows its argument lists from a fixed pool
// of 128; a name needing more, or malformed in any way, resolves to null. It resolves
// everything typeToString writes, jagged arrays and arrays of closed generic types included.
// Types are those of vorta::TypeRegistry::Global().
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/types/type_registry.h"

namespace Kestrune::Utilities {

class TypeUtil {
 public:
  using Type = vorta::Type;

  // Module of the serializer library: unqualified names given to StringToType resolve to its
  // types and to those of the core module.
  static constexpr std::string_view kLibraryModule = "kestrune.serializer";
  static constexpr int kPoolSize = 128;

  // The form stored in serializer streams.
  static std::string TypeToStringWithoutAssembly(const Type* type);
  static std::string TypeToString(const Type* type);
  static std::string typeToString(const Type* type, bool root, bool getAsm);

  // The type a name string denotes, module names ignored; null when it names none.
  static const Type* StringToTypeWithoutAssembly(std::string_view name);
  // The same with module names checked: each given module must be the one holding the type;
  // a type named without one must be in kLibraryModule or the core module.
  static const Type* StringToType(std::string_view name);

  using TypeTable = std::unordered_map<std::string, const Type*>;
  // Fills the scratch pool and returns a new name table over every registered type.
  static TypeTable CreateTypeTable();
  // The next free scratch list, emptied; null when all are in use in this parse.
  static std::vector<const Type*>* NewList();
  static void ResetPool();

  // Display name: generic arguments in angle brackets, enclosing types joined by ".", array
  // levels outermost first, arity marks removed; namespaces and keyword names on request.
  static std::string TypeToStringForDisplay(const Type* type, bool showNamespace, bool shortName,
                                            bool root, bool showGenericTypeParamName);
  static std::string ShortName(const Type* type, bool shortName);
  static std::string RemoveGenericTail(std::string_view name);
  static std::string GetArgs(const Type* type, int from, int to, bool showNamespace, bool shortName,
                             bool showGenericTypeParamName);
  static int GetGenCount(const Type* type);

 private:
  static const Type* Parse(std::string_view name, bool checkModules);
  static const Type* Lookup(std::string_view piece);

  static std::optional<TypeTable> m_TypeTable;
  static std::uint64_t m_TypeTableVersion;
  static std::array<std::vector<const Type*>, kPoolSize> m_SimplePool;
  static int m_SimplePoolUsedCount;
};

}  // namespace Kestrune::Utilities
