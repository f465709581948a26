#pragma once
// The growable list type of the type registry (the closed forms of the built-in generic
// definition "Vorta.Collections.List`1"). Plain std::vector<T> is the one-dimensional array.
#include <vector>

namespace vorta {

template <class T>
class List : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  List() = default;
};

}  // namespace vorta
