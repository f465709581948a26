#pragma once
// Equality and hashing of the game's enumerations for maps and sets keyed by them. Each
// comparer is both the hash and the key-equality type (std::unordered_map<EGear, V,
// EGearComparer, EGearComparer>) and publishes one shared instance in `comparer`.
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The game enumerations; their values belong to the scripts and data, so none are named here.
enum class EAchievement : uint8_t {};
enum class EAttribute : uint8_t {};
enum class ECareer : uint8_t {};
enum class EGear : uint8_t {};
enum class EGemBag : uint8_t {};
enum class EMail : uint8_t {};
enum class EMission : uint8_t {};
enum class EPassiveSkillKind : uint8_t {};
enum class EStageDifficulty : uint8_t {};
enum class EWeapon : uint8_t {};
enum class EFightFormulaAttribute : int32_t {};
enum class EUISell : int32_t {};

template <typename E>
class EnumComparer {
  using Underlying = std::underlying_type_t<E>;

 public:
  static const EnumComparer comparer;

  bool Equals(E x, E y) const { return Key(x) == Key(y); }
  int GetHashCode(E value) const { return static_cast<int>(Key(value)); }

  bool operator()(E x, E y) const { return Equals(x, y); }
  std::size_t operator()(E value) const { return static_cast<std::size_t>(GetHashCode(value)); }

 private:
  // A byte enumeration's value is its low byte, so equality and hash use the value alike.
  static Underlying Key(E value) { return static_cast<Underlying>(value); }
};

template <typename E>
inline const EnumComparer<E> EnumComparer<E>::comparer{};

using EAchievementComparer = EnumComparer<EAchievement>;
using EAttributeComparer = EnumComparer<EAttribute>;
using ECareerComparer = EnumComparer<ECareer>;
using EGearComparer = EnumComparer<EGear>;
using EGemBagComparer = EnumComparer<EGemBag>;
using EMailComparer = EnumComparer<EMail>;
using EMissionComparer = EnumComparer<EMission>;
using EPassiveSkillKindComparer = EnumComparer<EPassiveSkillKind>;
using EStageDifficultyComparer = EnumComparer<EStageDifficulty>;
using EWeaponComparer = EnumComparer<EWeapon>;
using EFightFormulaAttributeComparer = EnumComparer<EFightFormulaAttribute>;
using EUISellComparer = EnumComparer<EUISell>;
