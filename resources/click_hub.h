#pragma once
// ClickHub: the click listeners of one widget, as the version dialog's confirm button needs
// them. A component of a higher layer (the widget event hub) implements it; tests use a small
// component of their own. Held by a field of the dialog, main thread only.
#include <functional>

namespace artifact::resources {

class ClickHub {
 public:
  virtual ~ClickHub() = default;
  // Drops every listener.
  virtual void ClearListener() = 0;
  // Adds a host listener called on each click.
  virtual void AddClickListener(std::function<void()> listener) = 0;
};

}  // namespace artifact::resources
