/*
 * Filters bundle records by a typed text and shows a line for each matching asset. The end of an
 * edit in the filter field starts a pass over the stored records; matches become AssetEntry
 * values, a shared record plus an index, and FillItems takes them. The OnShow, OnHide and line
 * OnCreate overrides put entries on lines and clear them. One index addresses both the bundle's
 * file list and the record's loaded objects, so the two must run in the same order. A dropdown
 * change only sets the kind that later passes and draws read.
 */
#include "bundles/bundle_record_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "app/utils/linq_util.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/settings.h"
#include "engine/core/scene_object.h"
#include "engine/text/culture.h"

namespace {

// GetEnumFromDropdownIndex casts a position in this array to the enum, so the order must follow
// the values 0 to 7.
constexpr std::array<std::string_view, 8> kFilterTypeNames = {
    "AssetFileName",         "AssetPath",      "AssetBundleName",      "LoadedAssetFileName",
    "LoadedAssetBundleName", "AllLoadedAsset", "AllLoadedAssetBundle", "Loading"};

using Files = std::vector<std::string>;

// Info is a weak reference: an entry that is gone, or one without files, yields the empty list,
// which is static so that it can be returned by reference.
const Files& FilesOf(const AssetBundleRecord& record) {
  static const Files kNone;
  std::shared_ptr<AssetBundleSystem::AssetBundleInfo> info = record.Info.lock();
  if (!info || !info->Files()) return kNone;
  // The entry is owned by the registered list, so its files outlive this walk.
  return *info->Files();
}

// Callers pass indices taken from the file list, which may be longer than Data; such an index
// gives null, as does an object no longer live.
vorta::Object* LoadedAt(const AssetBundleRecord& record, std::size_t index) {
  if (index >= record.Data.size()) return nullptr;
  return record.Data[index].GetOrNull();
}

// The text from the last '/' on; the whole path without one.
std::string_view NamePart(std::string_view path) {
  // The slash stays in the result: "UI/Hero.png" gives "/Hero.png", so the filter "/he" finds file
  // names in a folder that begin with "he".
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash);
}

// `upper` is already upper-cased; matched as plain text.
bool ContainsUpper(std::string_view text, const std::string& upper) {
  return vorta::text::ToUpperInvariant(text).find(upper) != std::string::npos;
}

// An empty string counts as blank, since all_of holds for an empty range. The unsigned char
// parameter keeps bytes above 127 within what isspace accepts.
bool IsBlank(const std::string& value) {
  return std::all_of(value.begin(), value.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string ObjectText(const vorta::Object& object) {
  return object.Name() + " (" + std::string(object.TypeName()) + ")";
}

}  // namespace

std::span<const std::string_view> EnumNames(AssetEntryFilterType) { return kFilterTypeNames; }

const std::vector<AssetEntry> AssetScrollView::EMPTY_ENTRIES;

vorta::Object* AssetEntry::SafeGetEntry() const {
  if (!Record || Index < 0) return nullptr;
  return LoadedAt(*Record, static_cast<std::size_t>(Index));
}

// ---- AssetScrollViewItem ----

template <class W>
W* AssetScrollViewItem::Resolve(vorta::Ref<W>& ref, const std::string& path) const {
  // The path is walked only when the cached reference has no live widget; the result is stored
  // back, which is why the references are mutable.
  if (W* live = ref.GetOrNull()) return live;
  if (path.empty() || IsDestroyed()) return nullptr;
  vorta::SceneObject* at = &Owner();
  std::size_t start = 0;
  // Goes down one child per path part. For "Row/Tag" the parts start at 0 and 4; start then
  // becomes 8, past the size of 7, and the loop ends. A part without a matching child ends it
  // early with null.
  while (at && start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    at = at->FindChild(std::string_view(path).substr(start, end - start));
    start = end + 1;
  }
  if (!at) return nullptr;
  ref = at->FindComponent<W>();
  return ref.GetOrNull();
}

vorta::UiGraphic* AssetScrollViewItem::Tag() const { return Resolve(mTag, mTagPath); }
vorta::UiInputField* AssetScrollViewItem::AssetState() const {
  return Resolve(mAssetState, mAssetStatePath);
}
vorta::UiInputField* AssetScrollViewItem::BundleState() const {
  return Resolve(mBundleState, mBundleStatePath);
}

namespace {
// The path of `target`'s object below `root`; empty when it is not below it.
std::string PathBelow(const vorta::SceneObject& root, const vorta::Component* target) {
  if (!target || target->IsDestroyed()) return {};
  std::string path;
  // Climbs towards root, putting each name in front: "Tag", then "Row/Tag". Root's own name is
  // left out, because Resolve starts its walk at the children of Owner().
  for (const vorta::SceneObject* at = &target->Owner(); at; at = at->Parent()) {
    if (at == &root) return path;
    path = path.empty() ? at->Name() : at->Name() + "/" + path;
  }
  return {};
}
}  // namespace

void AssetScrollViewItem::SetWidgets(vorta::UiGraphic* tag, vorta::UiInputField* assetState,
                                     vorta::UiInputField* bundleState) {
  // The references serve this item at once; the paths are what WriteFields stores, so that another
  // item can resolve them below its own object.
  mTag = tag;
  mAssetState = assetState;
  mBundleState = bundleState;
  mTagPath = PathBelow(Owner(), tag);
  mAssetStatePath = PathBelow(Owner(), assetState);
  mBundleStatePath = PathBelow(Owner(), bundleState);
}

void AssetScrollViewItem::ReadFields(const nlohmann::json& fields) {
  auto read = [&fields](const char* key, std::string& out) {
    auto it = fields.find(key);
    // A missing key or a value that is not a string leaves the path as it was.
    if (it != fields.end() && it->is_string()) out = it->get<std::string>();
  };
  read("tag", mTagPath);
  read("assetState", mAssetStatePath);
  read("bundleState", mBundleStatePath);
}

void AssetScrollViewItem::WriteFields(nlohmann::json& fields) const {
  fields["tag"] = mTagPath;
  fields["assetState"] = mAssetStatePath;
  fields["bundleState"] = mBundleStatePath;
}

// ---- AssetScrollView ----

void AssetScrollView::OnCreate() {
  ScrollView::OnCreate();
  if (vorta::UiInputField* filter = Filter.GetOrNull()) {
    // The handler captures this, so the token is kept for OnDestroyed; a hook left behind would
    // call into a destroyed view.
    mFilterHook =
        filter->EditEnded().Add([this](std::string value) { Filter_OnValueChanged(value); });
  }
  if (vorta::UiDropdown* options = FilterTypeOptions.GetOrNull()) {
    // The options are filled before the hook is added, so the SetValue(0) inside cannot reach the
    // handler; mFilterType already starts at the first kind.
    AddEnumsToDropdonwOption<AssetEntryFilterType>(*options);
    mOptionsHook =
        options->ValueChanged().Add([this](int index) { FilterTypeOptions_OnValueChanged(index); });
  }
}

void AssetScrollView::OnDestroyed() {
  if (vorta::UiInputField* filter = Filter.GetOrNull()) filter->EditEnded().Remove(mFilterHook);
  if (vorta::UiDropdown* options = FilterTypeOptions.GetOrNull()) {
    options->ValueChanged().Remove(mOptionsHook);
  }
  mFilterHook = mOptionsHook = 0;
}

bool AssetScrollView::Locked() const {
  // Without a monitor there is no front to ask, so this returns before Inst() is called.
  if (!AssetBundleMonitor::IsExist()) return true;
  AssetBundleLoader* front = AssetBundleMonitor::Inst().Loader();
  return !front || !front->Done;
}

void AssetScrollView::FilterTypeOptions_OnValueChanged(int /*index*/) {
  if (const vorta::UiDropdown* options = FilterTypeOptions.GetOrNull()) {
    // The selected option's text decides, not the index argument; a text that names no kind gives
    // AssetFileName.
    mFilterType = GetEnumFromDropdownIndex<AssetEntryFilterType>(*options);
  }
}

// Works in two steps: the first switch picks whole records by name or state, the second turns
// their files or loaded objects into entries.
void AssetScrollView::Filter_OnValueChanged(const std::string& value) {
  if (!mHasRecords) return;
  // Blank text empties the list for every kind, so even AllLoadedAsset, which ignores the text,
  // needs some before it lists anything.
  if (IsBlank(value)) {
    FillItems(EMPTY_ENTRIES);
    return;
  }
  using Kestrune::Utilities::Linq::LinqUtil;
  using Type = AssetEntryFilterType;
  const std::string upper = vorta::text::ToUpperInvariant(value);
  const Type kind = mFilterType;

  auto loaded = [](const AssetBundleRecord& r) { return r.State == eAssetBundleState::Loaded; };
  Records taken;
  for (const auto& record : mRecords) {
    if (!record) continue;
    bool take = true;
    switch (kind) {
      case Type::AssetBundleName: take = ContainsUpper(record->Name, upper); break;
      case Type::LoadedAssetFileName:
      case Type::AllLoadedAsset:
      case Type::AllLoadedAssetBundle: take = loaded(*record); break;
      case Type::LoadedAssetBundleName:
        take = loaded(*record) && ContainsUpper(record->Name, upper);
        break;
      case Type::Loading: take = record->State == eAssetBundleState::Loading; break;
      // AssetFileName and AssetPath keep every record here, as their text test is made on the
      // files below.
      default: break;
    }
    if (take) taken.push_back(record);
  }

  auto toEntry = [](const auto& hit) { return AssetEntry(hit.first, hit.second); };
  // The explicit return type passes a reference on; a deduced one would copy each file list.
  auto files = [](const std::shared_ptr<AssetBundleRecord>& r) -> const Files& {
    return FilesOf(*r);
  };
  switch (kind) {
    case Type::AssetFileName:
      FillItems(LinqUtil::WhereIndices(
                    taken, files,
                    [&upper](const std::string& f) { return ContainsUpper(NamePart(f), upper); }),
                toEntry);
      break;
    case Type::AssetPath:
    // The whole path is matched: "hero" finds "Assets/Hero/Idle.anim" here, while AssetFileName
    // tests only "/Idle.anim" and does not. For Loading, the records are already narrowed to those
    // in that state.
    case Type::Loading:
      FillItems(
          LinqUtil::WhereIndices(
              taken, files, [&upper](const std::string& f) { return ContainsUpper(f, upper); }),
          toEntry);
      break;
    case Type::LoadedAssetFileName: {
      std::vector<AssetEntry> entries;
      for (const auto& hit : LinqUtil::WhereIndices(taken, files, [&upper](const std::string& f) {
             return ContainsUpper(NamePart(f), upper);
           })) {
        // The predicate sees only the file text, so the object at the same index is checked here,
        // and a matching file without a live object is dropped.
        if (LoadedAt(*hit.first, static_cast<std::size_t>(hit.second))) {
          entries.emplace_back(hit.first, hit.second);
        }
      }
      FillItems(entries);
      break;
    }
    case Type::AllLoadedAsset:
      // Walks Data instead of the files, so each index is that of a live object.
      FillItems(LinqUtil::WhereIndices(
                    taken,
                    [](const std::shared_ptr<AssetBundleRecord>& r)
                        -> const std::vector<vorta::Ref<vorta::Object>>& { return r->Data; },
                    [](const vorta::Ref<vorta::Object>& o) { return o.GetOrNull() != nullptr; }),
                toEntry);
      break;
    default:  // every file of the records taken
      FillItems(LinqUtil::WhereIndices(taken, files, [](const std::string&) { return true; }),
                toEntry);
      break;
  }
}

void AssetScrollView::OnShow(ItemType& item) {
  AssetScrollViewItem* u = item.Line ? item.Line->Data.GetOrNull() : nullptr;
  const AssetEntry& entry = item.Data;
  if (!u || !entry.Record) return;
  const AssetBundleRecord& record = *entry.Record;
  if (vorta::UiInputField* bundle = u->BundleState()) {
    bundle->SetText(record.Name + ":" + artifact::bundles::StateName(record.State));
  }
  const Files& files = FilesOf(record);
  // The text comes from the files and the object from Data, so Index must fit both: with 3 files
  // and 2 objects, index 2 shows "--".
  const bool inRange = entry.Index >= 0 &&
                       static_cast<std::size_t>(entry.Index) < record.Data.size() &&
                       static_cast<std::size_t>(entry.Index) < files.size();
  vorta::UiInputField* asset = u->AssetState();
  if (!inRange) {
    if (asset) asset->SetText("--");
    return;
  }
  vorta::Object* object = entry.SafeGetEntry();
  if (mFilterType != AssetEntryFilterType::Loading && asset) {
    const std::string& path = files[static_cast<std::size_t>(entry.Index)];
    const bool fullPath = mFilterType == AssetEntryFilterType::AssetPath ||
                          mFilterType == AssetEntryFilterType::AssetBundleName ||
                          mFilterType == AssetEntryFilterType::LoadedAssetBundleName ||
                          mFilterType == AssetEntryFilterType::AllLoadedAssetBundle;
    std::string shown = fullPath ? path : AssetSystem::Settings::GetFileName(path);
    asset->SetText(shown + ": " + (object ? ObjectText(*object) : std::string("(null)")));
  }
  if (vorta::UiGraphic* tag = u->Tag()) {
    switch (record.State) {
      case eAssetBundleState::Unloaded: tag->SetColor(kUnloadedTint); break;
      case eAssetBundleState::Loading: tag->SetColor(kLoadingTint); break;
      // Covers Loaded and any further state: the tint then depends on whether the object is live.
      default: tag->SetColor(object ? kLoadedTint : kNotLoadedTint); break;
    }
  }
}

void AssetScrollView::OnHide(LineType& line) {
  AssetScrollViewItem* u = line.Data.GetOrNull();
  if (!u) return;
  // Clearing matters for the Loading kind, where OnShow leaves the asset text of an in-range entry
  // alone and an older one would stay visible.
  if (vorta::UiInputField* asset = u->AssetState()) asset->SetText("");
  if (vorta::UiInputField* bundle = u->BundleState()) bundle->SetText("");
}

void AssetScrollView::OnCreate(LineType& line) {
  ScrollView::OnCreate(line);
  if (vorta::UiRect* rect = line.Rect.GetOrNull()) {
    // OnShow and OnHide reach the widgets through Data; when the component is not found, both
    // return early.
    line.Data = rect->Owner().FindComponent<AssetScrollViewItem>();
  }
  SetShown(line, false);
}

void RegisterBundlesComponents(vorta::ComponentRegistry& registry) {
  // The Contains checks let this be called again on the same registry without a second
  // registration.
  if (!registry.Contains(AssetScrollViewItem::StaticTypeName())) {
    registry.Register<AssetScrollViewItem>();
  }
  if (!registry.Contains(AssetScrollView::StaticTypeName())) registry.Register<AssetScrollView>();
}
