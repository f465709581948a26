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

namespace artifact::utils {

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

}  // namespace artifact::utils

using EAchievementComparer = artifact::utils::EnumComparer<EAchievement>;
using EAttributeComparer = artifact::utils::EnumComparer<EAttribute>;
using ECareerComparer = artifact::utils::EnumComparer<ECareer>;
using EGearComparer = artifact::utils::EnumComparer<EGear>;
using EGemBagComparer = artifact::utils::EnumComparer<EGemBag>;
using EMailComparer = artifact::utils::EnumComparer<EMail>;
using EMissionComparer = artifact::utils::EnumComparer<EMission>;
using EPassiveSkillKindComparer = artifact::utils::EnumComparer<EPassiveSkillKind>;
using EStageDifficultyComparer = artifact::utils::EnumComparer<EStageDifficulty>;
using EWeaponComparer = artifact::utils::EnumComparer<EWeapon>;
using EFightFormulaAttributeComparer = artifact::utils::EnumComparer<EFightFormulaAttribute>;
using EUISellComparer = artifact::utils::EnumComparer<EUISell>;
