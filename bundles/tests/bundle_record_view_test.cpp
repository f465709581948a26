// The bundle record list on widget models: line geometry and the visible window as the content
// scrolls, line reuse through the pool, the filter kinds, line texts and tints, the freeze
// while the front rebuilds, and bad input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/bundle_record_view.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_widgets.h"
#include "testing/frame_stepper.h"

namespace bundles_test {
namespace {

using Record = std::shared_ptr<AssetBundleRecord>;
using vorta::SceneObject;
using vorta::UiRect;
using Type = AssetEntryFilterType;

// Builds the widgets by hand and drives the list as a user would, by editing the filter, choosing
// a kind and scrolling. Two views of the result matter: Entries gives everything the filter let
// through, Shown only those entries that currently have a line object on screen.
class RecordViewTest : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    stepper.Start();
    vorta::RegisterUiComponents(vorta::ComponentRegistry::Global());
    RegisterBundlesComponents(vorta::ComponentRegistry::Global());
    // The list updates its lines only while the loader is done, so without this nothing would ever
    // be shown.
    AssetBundleMonitor::Inst().Loader()->Done = true;

    // The line template: rectangle, fade group and item, with the three widgets below it.
    prefab = SceneObject::Create("line");
    prefab->SetActiveSelf(false);
    auto* lineRect = prefab->CreateComponent<UiRect>();
    lineRect->SetAnchorMin({0, 1});
    lineRect->SetAnchorMax({0, 1});
    lineRect->SetPivot({0, 1});
    lineRect->SetSizeDelta({280, 10});
    prefab->CreateComponent<vorta::UiFadeGroup>();
    auto* item = prefab->CreateComponent<AssetScrollViewItem>();
    auto* tag = prefab->CreateChild("Tag")->CreateComponent<vorta::UiGraphic>();
    auto* texts = prefab->CreateChild("Texts");
    auto* asset = texts->CreateChild("Asset")->CreateComponent<vorta::UiInputField>();
    auto* bundle = texts->CreateChild("Bundle")->CreateComponent<vorta::UiInputField>();
    item->SetWidgets(tag, asset, bundle);

    // A 300 x 200 viewport whose content hangs from its top edge.
    SceneObject* canvas = SceneObject::Create("canvas");
    canvas->CreateComponent<UiRect>()->SetSizeDelta({800, 600});
    SceneObject* viewObj = canvas->CreateChild("view");
    view = viewObj->CreateComponent<UiRect>();
    view->SetSizeDelta({300, 200});
    scroll = viewObj->CreateComponent<vorta::UiScroll>();
    content = viewObj->CreateChild("content")->CreateComponent<UiRect>();
    // Anchored across the whole top edge, so the content takes the view's width. Its height starts
    // at 0 and is set by the list from the number of entries.
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0, 1});
    content->SetSizeDelta({0, 0});
    scroll->SetContent(content);
    filter = canvas->CreateChild("filter")->CreateComponent<vorta::UiInputField>();
    options = canvas->CreateChild("options")->CreateComponent<vorta::UiDropdown>();

    SceneObject* listObj = canvas->CreateChild("list");
    // The object stays inactive until all its fields are set, so that the component starts with
    // its widgets in place.
    listObj->SetActiveSelf(false);
    list = listObj->CreateComponent<AssetScrollView>();
    list->mItemPrefab = prefab;
    list->mScrollRect = scroll;
    list->mContent = content;
    list->mView = view;
    list->Filter = filter;
    list->FilterTypeOptions = options;
    listObj->SetActiveSelf(true);
    stepper.Frames(2);  // start, then the view is measured
  }
  void TearDown() override {
    // The monitor reaches the loader through Loader(), so it goes first.
    // FrozenWhileTheFrontRebuilds has destroyed both by itself, so these calls may find nothing
    // left.
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    HubTest::TearDown();
  }

  // A record over `files` in `state`; `loaded` gives the indices holding an object.
  Record MakeRecord(const std::string& name, std::vector<std::string> files,
                    eAssetBundleState state, std::vector<int> loaded = {}) {
    auto info = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
    vorta::List<std::string> paths;
    for (auto& f : files) paths.push_back(f);
    info->SetFiles(std::move(paths));
    // The fixture holds the info for the whole test, so its lifetime does not depend on the
    // record.
    infos.push_back(info);
    auto record = std::make_shared<AssetBundleRecord>();
    record->Name = name;
    record->State = state;
    record->Info = info;
    // One slot for each file, empty until an object is put in. The names were copied into paths,
    // not moved, so the size of files still holds here.
    record->Data.resize(files.size());
    for (int i : loaded) {
      SceneObject* object = SceneObject::Create("obj" + std::to_string(i));
      record->Data[static_cast<std::size_t>(i)] = object;
    }
    return record;
  }
  // Sets the text and ends the edit, which is what makes the list filter. The entries can be read
  // at once, with no frame in between.
  void Edit(const std::string& text) {
    filter->SetText(text);
    filter->EndEdit();
  }
  void ScrollTo(float y) {
    content->SetAnchoredPosition({0, y});
    stepper.Frames(1);  // the view follows in its update
  }
  // The indices of the items holding a line.
  std::vector<int> Shown() const {
    std::vector<int> out;
    const auto& items = list->DataArray();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].Line) out.push_back(static_cast<int>(i));
    }
    return out;
  }
  // Takes the position in the filtered list, not the file index of a record. The entry must hold a
  // line, so ask only for positions that Shown gives.
  AssetScrollViewItem& LineOf(int i) const { return *list->DataArray()[i].Line->Data; }
  // Pairs of record name and file index for the whole filtered list, whether or not an entry is on
  // screen.
  std::vector<std::pair<std::string, int>> Entries() const {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& item : list->DataArray())
      out.emplace_back(item.Data.Record->Name, item.Data.Index);
    return out;
  }

  testing_support::FrameStepper stepper;
  std::vector<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>> infos;
  SceneObject* prefab = nullptr;
  UiRect* view = nullptr;
  UiRect* content = nullptr;
  vorta::UiScroll* scroll = nullptr;
  vorta::UiInputField* filter = nullptr;
  vorta::UiDropdown* options = nullptr;
  AssetScrollView* list = nullptr;
};

TEST_F(RecordViewTest, ScrollingShowsTheWindowAndReusesLines) {
  std::vector<std::string> files;
  for (int i = 0; i < 100; ++i) files.push_back("dir/file_" + std::to_string(i) + ".txt");
  list->SetRecords({MakeRecord("big", files, eAssetBundleState::Unloaded)});
  EXPECT_EQ(list->LineHeight(), 50);
  EXPECT_EQ(list->ViewBottom(), 200);
  // Upper case on purpose: the filter ignores case. All 100 files match, and at 50 a line the
  // content becomes 5000 high.
  Edit("FILE_");

  EXPECT_EQ(content->Height(), 5000);
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3, 4}));  // line 4's top touches the bottom
  EXPECT_EQ(list->CreatedLines(), 5);
  EXPECT_EQ(list->PooledLines(), 0);
  EXPECT_EQ(list->DataArray()[3].Line->Rect->AnchoredPosition().y, -150);
  EXPECT_EQ(list->DataArray()[3].Line->Rect->Height(), 46);
  EXPECT_EQ(list->DataArray()[3].Line->Rect->Width(), 280);
  EXPECT_EQ(list->DataArray()[3].Line->Group->Alpha(), 1);
  EXPECT_EQ(LineOf(3).AssetState()->Text(), "file_3.txt: (null)");
  EXPECT_EQ(LineOf(3).BundleState()->Text(), "big:Unloaded");

  // Offset -125: the window is 0 to 8, lines 2 to 6 overlap the view.
  ScrollTo(125);
  EXPECT_EQ(Shown(), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(list->CreatedLines(), 5);  // 5 and 6 took the lines of 0 and 1
  EXPECT_EQ(list->PooledLines(), 0);
  EXPECT_EQ(LineOf(6).AssetState()->Text(), "file_6.txt: (null)");

  ScrollTo(4800);
  EXPECT_EQ(Shown(), (std::vector<int>{95, 96, 97, 98, 99}));
  EXPECT_EQ(list->LastFrom(), 95);
  EXPECT_EQ(list->LastTo(), 99);
  EXPECT_EQ(list->CreatedLines(), 5);
  EXPECT_EQ(LineOf(99).AssetState()->Text(), "file_99.txt: (null)");

  // Pulled past the end: nothing of the window is visible, nothing changes.
  ScrollTo(6000);
  EXPECT_EQ(Shown(), (std::vector<int>{95, 96, 97, 98, 99}));

  // A blank text empties the list; the lines go back to the pool with empty texts.
  auto* reused = list->DataArray()[99].Line->Data.GetOrNull();
  Edit("  ");
  EXPECT_TRUE(list->DataArray().empty());
  EXPECT_EQ(content->Height(), 0);
  EXPECT_EQ(list->PooledLines(), 5);
  EXPECT_EQ(reused->AssetState()->Text(), "");
  EXPECT_EQ(reused->BundleState()->Text(), "");
  // A pooled line is hidden through its fade group: it turns fully transparent and lets pointer
  // input through.
  EXPECT_EQ(reused->Owner().FindComponent<vorta::UiFadeGroup>()->Alpha(), 0);
  EXPECT_FALSE(reused->Owner().FindComponent<vorta::UiFadeGroup>()->BlocksRaycasts());
}

TEST_F(RecordViewTest, FilterKindsPickRecordsAndEntries) {
  // Only fx/warm has objects, in slots 0 and 2. Its empty slot 1 separates the kinds that look at
  // single assets from those that look at whole bundles.
  list->SetRecords({
      MakeRecord("ui/cold", {"ui/Icon.png", "ui/map.png"}, eAssetBundleState::Unloaded),
      MakeRecord("ui/busy", {"ui/icon_b.png", "fx/boom.prefab"}, eAssetBundleState::Loading),
      MakeRecord("fx/warm", {"fx/icon.prefab", "ui/fx.png", "fx/smoke.prefab"},
                 eAssetBundleState::Loaded, {0, 2}),
  });
  struct Case {
    Type kind;
    std::string text;
    std::vector<std::pair<std::string, int>> entries;
  };
  // Entries come in record order, then file order. The asset kinds test each file, while the
  // bundle kinds give all files of a record that fits, so fx/warm lists slot 1 as well. The
  // AllLoaded kinds list what is loaded although the text matches none of it, as "anything" shows.
  // Loading still matches the text, which leaves out boom.prefab.
  const std::vector<Case> cases = {
      {Type::AssetFileName, "ICON", {{"ui/cold", 0}, {"ui/busy", 0}, {"fx/warm", 0}}},
      {Type::AssetFileName, "fx", {{"fx/warm", 1}}},   // the name part only, not "fx/" folders
      {Type::AssetFileName, "/fx", {{"fx/warm", 1}}},  // the name part keeps its '/'
      {Type::AssetFileName, "x/", {}},
      {Type::AssetPath, "fx/", {{"ui/busy", 1}, {"fx/warm", 0}, {"fx/warm", 2}}},
      {Type::AssetBundleName,
       "UI/",
       {{"ui/cold", 0}, {"ui/cold", 1}, {"ui/busy", 0}, {"ui/busy", 1}}},
      {Type::LoadedAssetFileName, "o", {{"fx/warm", 0}, {"fx/warm", 2}}},
      {Type::LoadedAssetFileName, "fx.png", {}},  // its slot holds nothing
      {Type::LoadedAssetBundleName, "warm", {{"fx/warm", 0}, {"fx/warm", 1}, {"fx/warm", 2}}},
      {Type::LoadedAssetBundleName, "cold", {}},
      {Type::AllLoadedAsset, "anything", {{"fx/warm", 0}, {"fx/warm", 2}}},
      {Type::AllLoadedAssetBundle, "x", {{"fx/warm", 0}, {"fx/warm", 1}, {"fx/warm", 2}}},
      {Type::Loading, "png", {{"ui/busy", 0}}},
  };
  for (const Case& c : cases) {
    // Moves the selection without a notification, so the handler runs just once, through the
    // direct call below. The kind must be set before the edit, since it is the edit that fills the
    // list.
    options->SetValueWithoutNotify(static_cast<int>(c.kind));
    list->FilterTypeOptions_OnValueChanged(static_cast<int>(c.kind));
    ASSERT_EQ(list->FilterType(), c.kind);
    Edit(c.text);
    EXPECT_EQ(Entries(), c.entries) << options->SelectedText() << " '" << c.text << "'";
  }
}

TEST_F(RecordViewTest, LineTextsAndTintsFollowTheKindAndState) {
  list->SetRecords({
      MakeRecord("cold", {"a/one.txt"}, eAssetBundleState::Unloaded),
      MakeRecord("busy", {"a/two.txt"}, eAssetBundleState::Loading),
      MakeRecord("warm", {"a/three.txt", "a/four.txt"}, eAssetBundleState::Loaded, {0}),
  });
  Edit("a/");  // AssetFileName: no name part holds "a/"
  EXPECT_TRUE(list->DataArray().empty());

  options->SetValue(static_cast<int>(Type::AssetPath));
  EXPECT_EQ(list->FilterType(), Type::AssetPath);
  EXPECT_TRUE(list->DataArray().empty());  // the kind alone does not refill
  // The text is the same as before, yet ending the edit filters again, now with the new kind.
  Edit("a/");
  ASSERT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(LineOf(0).BundleState()->Text(), "cold:Unloaded");
  EXPECT_EQ(LineOf(0).AssetState()->Text(), "a/one.txt: (null)");
  EXPECT_EQ(LineOf(0).Tag()->Color(), AssetScrollView::kUnloadedTint);
  EXPECT_EQ(LineOf(1).BundleState()->Text(), "busy:Loading");
  EXPECT_EQ(LineOf(1).Tag()->Color(), AssetScrollView::kLoadingTint);
  EXPECT_EQ(LineOf(2).BundleState()->Text(), "warm:Loaded");
  EXPECT_EQ(LineOf(2).AssetState()->Text(), "a/three.txt: obj0 (Vorta.SceneObject)");
  EXPECT_EQ(LineOf(2).Tag()->Color(), AssetScrollView::kLoadedTint);
  EXPECT_EQ(LineOf(3).AssetState()->Text(), "a/four.txt: (null)");
  // The bundle is loaded but this slot is empty, which has a tint of its own, different from that
  // of an unloaded bundle.
  EXPECT_EQ(LineOf(3).Tag()->Color(), AssetScrollView::kNotLoadedTint);
  EXPECT_EQ(AssetScrollView::kLoadedTint, vorta::Color(1, 1, 192 / 255.0f, 1));

  // The kind Loading leaves the asset text alone but tints.
  options->SetValue(static_cast<int>(Type::Loading));
  Edit("two");
  ASSERT_EQ(Shown(), (std::vector<int>{0}));
  EXPECT_EQ(LineOf(0).BundleState()->Text(), "busy:Loading");
  // Lines come from the pool with empty texts, so a text that is not written stays empty.
  EXPECT_EQ(LineOf(0).AssetState()->Text(), "");
  EXPECT_EQ(LineOf(0).Tag()->Color(), AssetScrollView::kLoadingTint);
}

TEST_F(RecordViewTest, FrozenWhileTheFrontRebuilds) {
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back("f" + std::to_string(i));
  list->SetRecords({MakeRecord("r", files, eAssetBundleState::Unloaded)});
  Edit("f");
  ASSERT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3, 4}));

  AssetBundleMonitor::Inst().Loader()->Done = false;
  ScrollTo(500);
  stepper.Frames(3);
  // The content has moved by 500, but the lines stay as they were for as long as the front is not
  // done.
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3, 4}));
  AssetBundleMonitor::Inst().Loader()->Done = true;
  stepper.Frames(1);
  EXPECT_EQ(Shown(), (std::vector<int>{9, 10, 11, 12, 13, 14}));

  // Without a front the list stays frozen too.
  AssetBundleMonitor::DestroyInst(true);
  AssetBundleLoader::DestroyInst();
  ScrollTo(0);
  EXPECT_EQ(Shown(), (std::vector<int>{9, 10, 11, 12, 13, 14}));
}

TEST_F(RecordViewTest, NoRecordsChangeNothing) {
  // No records were ever set, so an edit returns without making lines and LastTo keeps its
  // starting value of -2.
  Edit("anything");
  Edit("");
  EXPECT_TRUE(list->DataArray().empty());
  EXPECT_EQ(list->CreatedLines(), 0);
  EXPECT_EQ(list->LastTo(), -2);

  list->SetRecords({MakeRecord("r", {"f1", "f2"}, eAssetBundleState::Unloaded)});
  Edit("f");
  EXPECT_EQ(Entries().size(), 2u);
  // Unlike records never set, an empty set is filtered like any other, so the two entries from
  // before are cleared.
  list->SetRecords({});  // an empty set still counts as set
  Edit("f");
  EXPECT_TRUE(list->DataArray().empty());
}

TEST_F(RecordViewTest, OutOfRangeIndexShowsDashesAndKeepsTheTint) {
  list->SetRecords({MakeRecord("warm", {"a/x.txt"}, eAssetBundleState::Loaded, {0})});
  Edit("x");
  ASSERT_EQ(Shown(), (std::vector<int>{0}));
  // Remembered to recognise the same line later, when it comes back from the pool for another
  // record.
  vorta::UiGraphic* tag = LineOf(0).Tag();
  EXPECT_EQ(tag->Color(), AssetScrollView::kLoadedTint);

  // A record whose objects were dropped: its files outnumber its slots.
  Record dropped = MakeRecord("cold", {"a/x.txt", "a/y.txt"}, eAssetBundleState::Unloaded);
  // The info still names two files while no slot is left, so even index 0 is out of range.
  dropped->Data.clear();
  list->SetRecords({dropped});
  // The dot matters: a plain "x" would also find y.txt through its extension.
  Edit("x.");
  ASSERT_EQ(Shown(), (std::vector<int>{0}));
  EXPECT_EQ(LineOf(0).Tag(), tag);  // the pooled line again
  EXPECT_EQ(LineOf(0).AssetState()->Text(), "--");
  EXPECT_EQ(LineOf(0).BundleState()->Text(), "cold:Unloaded");
  // Nothing sets a tint for an index out of range, so the line still has the colour from its
  // earlier use for the loaded record.
  EXPECT_EQ(tag->Color(), AssetScrollView::kLoadedTint);
  EXPECT_EQ(list->DataArray()[0].Data.SafeGetEntry(), nullptr);
  // A negative index and an entry without a record also give null instead of reading outside the
  // slots.
  EXPECT_EQ(AssetEntry(dropped, -1).SafeGetEntry(), nullptr);
  EXPECT_EQ(AssetEntry().SafeGetEntry(), nullptr);
}

TEST_F(RecordViewTest, DropdownNamesTheKinds) {
  const std::vector<std::string> names = {
      "AssetFileName",         "AssetPath",      "AssetBundleName",      "LoadedAssetFileName",
      "LoadedAssetBundleName", "AllLoadedAsset", "AllLoadedAssetBundle", "Loading"};
  // The options stand in the order of the enum values, so a dropdown position is also the value of
  // its kind: position 6 is AllLoadedAssetBundle.
  EXPECT_EQ(options->Options(), names);
  EXPECT_EQ(options->Value(), 0);

  options->SetValue(6);
  EXPECT_EQ(list->FilterType(), Type::AllLoadedAssetBundle);
  // A text that is no kind's name, a name in another case and a selection past the options
  // all give the first kind.
  for (const char* text : {"Bogus", "assetpath", ""}) {
    // Leaves the first kind in each round, so that falling back to it can be seen.
    options->SetValue(6);
    options->ClearOptions();
    // The empty text adds no option at all, which leaves the selection past the end.
    if (*text) options->AddOption(text);
    list->FilterTypeOptions_OnValueChanged(0);
    EXPECT_EQ(list->FilterType(), Type::AssetFileName) << text;
    // Fills the options again, because the next round selects position 6.
    AssetScrollView::AddEnumsToDropdonwOption<AssetEntryFilterType>(*options);
  }
}

TEST_F(RecordViewTest, FilterTextIsPlainText) {
  list->SetRecords({MakeRecord(
      "r", {"d/a+b(.txt", "d/abc.txt", "d/[x].txt", "d/100%.txt", "d/\xC3\x89t\xC3\xA9.txt"},
      eAssetBundleState::Unloaded)});
  // Characters that mean something in a pattern are searched for as they stand: ".*" finds nothing
  // and "a+b(" finds its file. The last case shows that letter case is ignored beyond ASCII too.
  const std::vector<std::pair<std::string, std::vector<int>>> cases = {
      {"a+b(", {0}}, {".*", {}}, {"[x]", {2}}, {"%", {3}}, {"\\", {}}, {"\xC3\xA9T\xC3\x89", {4}}};
  for (const auto& [text, indices] : cases) {
    Edit(text);
    std::vector<int> got;
    for (const auto& e : Entries()) got.push_back(e.second);
    EXPECT_EQ(got, indices) << text;
  }
}

TEST_F(RecordViewTest, MonitorGivesTheViewItsRecords) {
  AssetBundleMonitor& monitor = AssetBundleMonitor::Inst();
  Record r = MakeRecord("r", {"f"}, eAssetBundleState::Unloaded);
  monitor.SetRecords({r});
  // The monitor keeps the records until it has a view to give them to.
  EXPECT_FALSE(list->HasRecords());  // no view known yet

  monitor.Loader()->Done = false;
  monitor.FindRuntimeMonitor();
  // The view is found even while the front rebuilds, but the records are held back. A later call,
  // once the loader is done, hands them over.
  EXPECT_EQ(monitor.ScrollView(), list);
  EXPECT_FALSE(list->HasRecords());  // the front is rebuilding
  monitor.Loader()->Done = true;
  monitor.FindRuntimeMonitor();
  ASSERT_EQ(list->GetRecords().size(), 1u);
  EXPECT_EQ(list->GetRecords()[0], r);

  Record other = MakeRecord("o", {"g"}, eAssetBundleState::Unloaded);
  monitor.SetRecords({other});
  // With the view known and the front done, new records reach the view directly.
  EXPECT_EQ(list->GetRecords()[0], other);
}

TEST_F(RecordViewTest, DestroyedViewLeavesItsWidgetsUsable) {
  list->SetRecords({MakeRecord("r", {"f"}, eAssetBundleState::Unloaded)});
  // The filter and the dropdown sit on other objects and outlive the view. Using them afterwards
  // must not call into the destroyed component.
  vorta::DestroyNow(&list->Owner());
  stepper.Frames(1);
  Edit("f");
  options->SetValue(3);
  EXPECT_EQ(options->Value(), 3);
}

}  // namespace
}  // namespace bundles_test
