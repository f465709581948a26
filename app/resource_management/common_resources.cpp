/*
 * Defines the shared event pool: room reserved for 32 idle events, at most 64 kept.
 */
#include "app/resource_management/common_resources.h"

namespace ResourceManagement {

CommonResources::EventPool CommonResources::eventPool(init_event, max_event_cached);

// Idle events are destroyed with the old pool; those handed out belong to their holders.
void CommonResources::ResetStatics() { eventPool = EventPool(init_event, max_event_cached); }

}  // namespace ResourceManagement
