#pragma once
// The developer list of the bundle records: one entry per (record, asset index), filtered by a
// text (end of edit) and a filter kind (dropdown), each line showing the bundle's state, the
// asset and a tint by state. The records come from the bundle monitor or SetRecords; nothing
// is listed until a text is entered. While the bundle front's Done is false the shown range is
// frozen. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bundles/asset_bundle_record.h"
#include "bundles/scroll_view.h"
#include "engine/core/component_registry.h"
#include "engine/core/event.h"
#include "engine/core/math/color.h"
#include "engine/ui/ui_widgets.h"

enum class AssetEntryFilterType : int32_t {
  AssetFileName = 0,
  AssetPath = 1,
  AssetBundleName = 2,
  LoadedAssetFileName = 3,
  LoadedAssetBundleName = 4,
  AllLoadedAsset = 5,
  AllLoadedAssetBundle = 6,
  Loading = 7,
};

// The names of the filter kinds, in declaration order.
std::span<const std::string_view> EnumNames(AssetEntryFilterType);

class AssetEntry {
 public:
  AssetEntry() = default;
  AssetEntry(std::shared_ptr<AssetBundleRecord> record, int32_t index)
      : Record(std::move(record)), Index(index) {}

  // The live asset object at Index of the record's loaded objects, or null.
  vorta::Object* SafeGetEntry() const;

  std::shared_ptr<AssetBundleRecord> Record;
  int32_t Index = 0;
};

// The widgets of one line. Template fields name them by their path below the line's object
// ("tag", "assetState", "bundleState"), so that copies of the template find their own.
class AssetScrollViewItem : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("AssetScrollViewItem")

  vorta::UiGraphic* Tag() const;
  vorta::UiInputField* AssetState() const;
  vorta::UiInputField* BundleState() const;
  void SetWidgets(vorta::UiGraphic* tag, vorta::UiInputField* assetState,
                  vorta::UiInputField* bundleState);

  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

 private:
  template <class W>
  W* Resolve(vorta::Ref<W>& ref, const std::string& path) const;

  mutable vorta::Ref<vorta::UiGraphic> mTag;
  mutable vorta::Ref<vorta::UiInputField> mAssetState;
  mutable vorta::Ref<vorta::UiInputField> mBundleState;
  std::string mTagPath, mAssetStatePath, mBundleStatePath;
};

class AssetScrollView : public ScrollView<AssetEntry, AssetScrollViewItem> {
 public:
  VORTA_OBJECT_TYPE("AssetScrollView")

  using Records = std::vector<std::shared_ptr<AssetBundleRecord>>;

  static constexpr vorta::Color kUnloadedTint{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1};
  static constexpr vorta::Color kLoadingTint{128 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1};
  static constexpr vorta::Color kLoadedTint{255 / 255.0f, 255 / 255.0f, 192 / 255.0f, 1};
  static constexpr vorta::Color kNotLoadedTint{192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1};

  vorta::Ref<vorta::UiInputField> Filter;
  vorta::Ref<vorta::UiDropdown> FilterTypeOptions;
  vorta::Ref<vorta::UiFadeGroup> RootGroup;  // a scene reference; nothing reads it

  // Hooks the filter field's end of edit and fills the dropdown with the filter kinds.
  void OnCreate() override;
  void OnUpdate() override { OnDragUI(); }
  // Unhooks the two widgets, which may outlive the view.
  void OnDestroyed() override;
  // True while the bundle front's Done is false, and while there is no front.
  bool Locked() const override;

  // Keeps the records; shows nothing by itself.
  void SetRecords(Records records) {
    mRecords = std::move(records);
    mHasRecords = true;
  }
  bool HasRecords() const { return mHasRecords; }
  const Records& GetRecords() const { return mRecords; }
  AssetEntryFilterType FilterType() const { return mFilterType; }

  // Lists the entries matching `value` (plain text, any case) for the current filter kind; a
  // blank value empties the list; without records nothing happens.
  void Filter_OnValueChanged(const std::string& value);
  // Takes the kind named by the dropdown's selected option; the list stays until the next edit.
  void FilterTypeOptions_OnValueChanged(int index);

  // Replaces the options by the names of T in order and selects the first.
  template <class T>
  static void AddEnumsToDropdonwOption(vorta::UiDropdown& dropdown) {
    dropdown.ClearOptions();
    for (std::string_view name : EnumNames(T{})) dropdown.AddOption(std::string(name));
    dropdown.SetValue(0);
  }
  // The selected option's text as a name of T (exact case); the first value otherwise.
  template <class T>
  static T GetEnumFromDropdownIndex(const vorta::UiDropdown& dropdown) {
    const std::string text = dropdown.SelectedText();
    auto names = EnumNames(T{});
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return static_cast<T>(i);
    }
    return T{};
  }

 protected:
  void OnShow(ItemType& item) override;
  void OnHide(LineType& line) override;
  void OnCreate(LineType& line) override;

 private:
  static const std::vector<AssetEntry> EMPTY_ENTRIES;

  AssetEntryFilterType mFilterType = AssetEntryFilterType::AssetFileName;
  Records mRecords;
  bool mHasRecords = false;
  vorta::EventToken mFilterHook = 0;
  vorta::EventToken mOptionsHook = 0;
};

// Registers AssetScrollViewItem and AssetScrollView by name for templates and scene data.
void RegisterBundlesComponents(vorta::ComponentRegistry& registry);
