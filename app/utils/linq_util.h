#pragma once
// List searches: first index by predicate or by value, and a lazy walk over the matching item
// indices of the lists that each source element gives.
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>

namespace artifact::utils {
// The lazy sequence LinqUtil::WhereIndices returns.
template <typename Source, typename GetList, typename Predicate>
class WhereIndicesSequence;
}  // namespace artifact::utils

namespace Kestrune::Utilities::Linq {

class LinqUtil {
 public:
  // First index whose item satisfies predicate; -1 when none.
  template <std::ranges::forward_range List, typename Predicate>
  requires std::predicate<Predicate&, std::ranges::range_reference_t<const List>>
  static int IndexOf(const List& list, Predicate predicate) {
    int index = 0;
    for (const auto& item : list) {
      if (std::invoke(predicate, item)) return index;
      ++index;
    }
    return -1;
  }

  // First index whose item equals value; -1 when none.
  template <std::ranges::forward_range List, typename Value>
  requires(!std::predicate<Value&, std::ranges::range_reference_t<const List>>) &&
      std::equality_comparable_with<std::ranges::range_reference_t<const List>,
                                    const Value&> static int IndexOf(const List& list,
                                                                     const Value& value) {
    return IndexOf(list, [&value](const auto& item) { return item == value; });
  }

  // Lazy sequence of (source element, index) pairs: for each source element in order, for each
  // index of getList(element) in order, the pair when predicate(item) holds. Nothing runs until
  // the sequence is walked, and each walk starts again from the beginning. The source must
  // outlive the sequence.
  template <std::ranges::input_range Source, typename GetList, typename Predicate>
  static artifact::utils::WhereIndicesSequence<Source, GetList, Predicate> WhereIndices(
      const Source& source, GetList getList, Predicate predicate) {
    return artifact::utils::WhereIndicesSequence<Source, GetList, Predicate>(
        source, std::move(getList), std::move(predicate));
  }
};

}  // namespace Kestrune::Utilities::Linq

namespace artifact::utils {

template <typename Source, typename GetList, typename Predicate>
class WhereIndicesSequence {
  using SourceIterator = std::ranges::iterator_t<const Source>;
  using SourceReference = std::ranges::range_reference_t<const Source>;
  using ListResult = std::invoke_result_t<GetList&, SourceReference>;
  using List = std::remove_cvref_t<ListResult>;
  // A list returned by reference is walked in place; one returned by value is kept.
  using ListHolder = std::conditional_t<std::is_reference_v<ListResult>,
                                        std::remove_reference_t<ListResult>*, std::optional<List>>;

 public:
  using value_type = std::pair<SourceReference, int>;

  class iterator {
   public:
    using iterator_concept = std::input_iterator_tag;
    using value_type = WhereIndicesSequence::value_type;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    explicit iterator(const WhereIndicesSequence* owner)
        : owner_(owner), source_(std::ranges::begin(*owner->source_)) {
      LoadList();
      Settle();
    }

    value_type operator*() const { return value_type(*source_, index_); }
    iterator& operator++() {
      ++index_;
      Settle();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const {
      return owner_ == nullptr || source_ == std::ranges::end(*owner_->source_);
    }

   private:
    const List& CurrentList() const { return *list_; }

    void LoadList() {
      index_ = 0;
      if (source_ == std::ranges::end(*owner_->source_)) return;
      if constexpr (std::is_reference_v<ListResult>) {
        list_ = std::addressof(std::invoke(owner_->get_list_, *source_));
      } else {
        list_.emplace(std::invoke(owner_->get_list_, *source_));
      }
    }

    // Moves forward from (source_, index_) to the next matching pair or the end.
    void Settle() {
      while (source_ != std::ranges::end(*owner_->source_)) {
        const List& list = CurrentList();
        const int size = static_cast<int>(std::ranges::size(list));
        for (; index_ < size; ++index_) {
          if (std::invoke(owner_->predicate_, list[index_])) return;
        }
        ++source_;
        LoadList();
      }
    }

    const WhereIndicesSequence* owner_ = nullptr;
    SourceIterator source_{};
    ListHolder list_{};
    int index_ = 0;
  };

  WhereIndicesSequence(const Source& source, GetList getList, Predicate predicate)
      : source_(&source), get_list_(std::move(getList)), predicate_(std::move(predicate)) {}

  iterator begin() const { return iterator(this); }
  std::default_sentinel_t end() const { return {}; }

 private:
  const Source* source_;
  mutable GetList get_list_;
  mutable Predicate predicate_;
};

}  // namespace artifact::utils
