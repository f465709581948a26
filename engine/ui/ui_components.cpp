/*
 * Adds the UI component types to the caller's registry, which can then create them by type name,
 * such as "Vorta.UiRect". The shared bases UiLayoutGroup and UiLinearLayoutGroup are not
 * registered, only the groups built on them.
 */
#include "engine/ui/ui_components.h"

#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_widgets.h"

namespace vorta {

void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<UiRect>();
  registry.Register<UiCanvas>();
  registry.Register<UiLayoutItem>();
  registry.Register<UiVerticalLayoutGroup>();
  registry.Register<UiHorizontalLayoutGroup>();
  registry.Register<UiGridLayoutGroup>();
  registry.Register<UiGraphic>();
  registry.Register<UiText>();
  registry.Register<UiFadeGroup>();
  registry.Register<UiScroll>();
  registry.Register<UiDropdown>();
  registry.Register<UiInputField>();
  registry.Register<UiToggle>();
}

}  // namespace vorta
