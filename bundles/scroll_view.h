#pragma once
// ScrollView<T, U>: a virtualised vertical list. Every entry (T) has an item; only the items
// whose band overlaps the visible area hold a line, a copy of the line template carrying a fade
// group, a rectangle and a U. Lines come from and go back to a pool; a line the full pool
// refuses stays hidden under the content. Line i covers LineHeight * i to LineHeight * (i + 1)
// downward from the content's top. Main thread only.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/containers/object_pool.h"
#include "engine/assets/spawn.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/tasks/enumerator.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_widgets.h"

template <class U>
class Line {
 public:
  vorta::Ref<vorta::UiFadeGroup> Group;
  vorta::Ref<vorta::UiRect> Rect;
  vorta::Ref<U> Data;
};

template <class T, class U>
class Item {
 public:
  std::unique_ptr<::Line<U>> Line;  // the line showing the entry, or none
  T Data;
};

template <class T, class U>
class ScrollView : public vorta::Behaviour {
 public:
  using LineType = ::Line<U>;
  using ItemType = ::Item<T, U>;

  vorta::Ref<vorta::SceneObject> mItemPrefab;
  int32_t mInitCount = 32;
  int32_t mMaxCount = 4096;
  vorta::Ref<vorta::Component> mLayoutGroup;  // kept for the scene set-up only
  vorta::Ref<vorta::UiScroll> mScrollRect;
  vorta::Ref<vorta::UiRect> mContent;
  vorta::Ref<vorta::UiRect> mView;
  float mTextLineHeight = 46;
  float mSpaceHeight = 4;

  float LineHeight() const { return mTextLineHeight + mSpaceHeight; }
  const std::vector<ItemType>& DataArray() const { return mDataArray; }
  int32_t LastFrom() const { return mLastFrom; }
  int32_t LastTo() const { return mLastTo; }
  float ViewTop() const { return mViewTop; }
  float ViewBottom() const { return mViewBottom; }
  // Lines idle in the pool; none before creation.
  int32_t PooledLines() const { return mLinePool ? mLinePool->Count() : 0; }
  // Lines made so far (through the pool's creation action).
  int32_t CreatedLines() const { return mCreatedLines; }

  virtual bool Locked() const { return false; }

  // The creation step: the line pool and an empty shown range.
  void OnCreate() override {
    mLinePool = std::make_unique<Kestrune::Utilities::ObjectPool<LineType>>(
        mInitCount, mMaxCount, typename Kestrune::Utilities::ObjectPool<LineType>::Action{},
        [this](LineType& line) {
          ++mCreatedLines;
          OnCreate(line);
        });
    mLastFrom = -1;
    mLastTo = -2;
  }
  // The start step: measures the visible area one frame later.
  void OnStart() override { StartTask(MeasureView()); }

  // Replaces the entries: every line goes back to the pool, the content takes the new height
  // and scrolls to the top, and the visible lines are shown. `project` turns an element of
  // `items` into a T.
  template <class Range, class Project = std::identity>
  void FillItems(Range&& items, Project project = {}) {
    for (ItemType& item : mDataArray) {
      if (item.Line) HideLine(item);
    }
    mDataArray.clear();
    for (auto&& element : items) {
      mDataArray.push_back(ItemType{nullptr, T(std::invoke(project, element))});
    }
    mLastFrom = -1;
    mLastTo = -2;
    if (vorta::UiRect* content = mContent.GetOrNull()) {
      content->SetHeight(LineHeight() * static_cast<float>(mDataArray.size()));
    }
    if (vorta::UiScroll* scroll = mScrollRect.GetOrNull()) scroll->SetNormalizedPosition({0, 1});
    OnDragUI(mDataArray, Offset(), true);
  }

  void OnDragUI() { OnDragUI(mDataArray, Offset(), false); }

  void OnDragUI(std::vector<ItemType>& lines, float offset, bool /*first*/) {
    if (Locked()) return;
    const float h = LineHeight();
    const int32_t n = static_cast<int32_t>(lines.size());
    if (n == 0 || !(h > 0) || !mLinePool) return;
    auto window = [n](float v) {
      // Truncated toward zero; out-of-range and NaN values land on the ends.
      if (!(v > 0)) return 0;
      if (v >= static_cast<float>(n - 1)) return n - 1;
      return static_cast<int32_t>(v);
    };
    const int32_t from = window((mViewTop - offset) / h - 2);
    const int32_t to = window((mViewBottom - offset) / h + 2);
    if (to < from) return;
    auto within = [this](float y) { return y >= mViewTop && y <= mViewBottom; };
    auto visible = [&](int32_t i) {
      return within(h * static_cast<float>(i) + offset) ||
             within(h * static_cast<float>(i + 1) + offset);
    };
    int32_t first = from;
    while (first <= to && !visible(first)) ++first;
    if (first > to) return;
    int32_t last = first;
    while (last + 1 <= to && visible(last + 1)) ++last;

    for (int32_t i = std::max(mLastFrom, 0); i <= mLastTo && i < n; ++i) {
      if ((i < first || i > last) && lines[i].Line) HideLine(lines[i]);
    }
    for (int32_t i = first; i <= last; ++i) {
      ItemType& item = lines[i];
      if (!item.Line) {
        item.Line = mLinePool->New();
        OnShow(item);
        SetShown(*item.Line, true);
      }
      if (vorta::UiRect* rect = item.Line->Rect.GetOrNull()) {
        rect->SetAnchoredPosition({0, -h * static_cast<float>(i)});
      }
    }
    mLastFrom = first;
    mLastTo = last;
  }

 protected:
  virtual void OnShow(ItemType& item) = 0;
  virtual void OnHide(LineType& line) = 0;
  // A new line: a copy of the template under the content, keeping the template's anchors,
  // anchored position and width, with the line height, hidden.
  virtual void OnCreate(LineType& line) {
    vorta::SceneObject* prefab = mItemPrefab.GetOrNull();
    if (!prefab) return;
    vorta::UiRect* content = mContent.GetOrNull();
    vorta::SceneObject* copy = vorta::Spawn(prefab, content ? &content->Owner() : nullptr, false);
    if (!copy) return;
    copy->SetActiveSelf(true);
    line.Rect = copy->FindComponent<vorta::UiRect>();
    line.Group = copy->FindComponent<vorta::UiFadeGroup>();
    if (vorta::UiRect* rect = line.Rect.GetOrNull()) {
      const vorta::UiRect* original = prefab->FindComponent<vorta::UiRect>();
      copy->GetTransform().SetLocalScale({1, 1, 1});
      if (original) {
        rect->SetAnchorMin(original->AnchorMin());
        rect->SetAnchorMax(original->AnchorMax());
        rect->SetAnchoredPosition(original->AnchoredPosition());
        rect->SetWidth(original->Width());
      }
      rect->SetHeight(mTextLineHeight);
    }
    SetShown(line, false);
  }

  static void SetShown(LineType& line, bool shown) {
    if (vorta::UiFadeGroup* group = line.Group.GetOrNull()) {
      group->SetAlpha(shown ? 1.0f : 0.0f);
      group->SetBlocksRaycasts(shown);
    }
  }

 private:
  float Offset() const {
    const vorta::UiRect* content = mContent.GetOrNull();
    return content ? -content->AnchoredPosition().y : 0.0f;
  }
  void HideLine(ItemType& item) {
    SetShown(*item.Line, false);
    OnHide(*item.Line);
    mLinePool->Store(std::move(item.Line));
    item.Line.reset();
  }
  vorta::Enumerator MeasureView() {
    co_yield nullptr;
    mViewTop = 0;
    const vorta::UiRect* view = mView.GetOrNull();
    mViewBottom = view ? view->BoundsInParent().height : 0.0f;
  }

  std::vector<ItemType> mDataArray;
  int32_t mLastFrom = -1;
  int32_t mLastTo = -2;
  std::unique_ptr<Kestrune::Utilities::ObjectPool<LineType>> mLinePool;
  float mViewTop = 0;
  float mViewBottom = 0;
  int32_t mCreatedLines = 0;
};
