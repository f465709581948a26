#pragma once
// The default binding of the hub's CopyFromShipped slot.
#include "bundles/settings.h"

namespace artifact::bundles {

AssetSystem::Settings::CopyFromShippedFunc DefaultCopyFromShipped();

}  // namespace artifact::bundles
