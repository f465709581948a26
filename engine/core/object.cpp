/*
 * Gives each object its id and the life block its handles watch, and cuts those handles by nulling
 * the block's pointer.
 */
#include "engine/core/object.h"

#include <atomic>
#include <string>

#include "engine/core/event.h"
#include "engine/log/engine_log.h"

namespace vorta {
namespace {
std::atomic<int32_t> g_next_id{1};
}

Object::Object(std::string name)
    : name_(std::move(name)),
      id_(g_next_id.fetch_add(1, std::memory_order_relaxed)),
      life_(std::make_shared<detail::ObjectLife>(this)) {}

Object::~Object() { MarkDestroyed(); }

void Object::MarkDestroyed() {
  // The check keeps the first type name recorded: when ~Object calls this, the virtual TypeName()
  // no longer reaches the derived class.
  if (life_->object) {
    life_->type_name = TypeName();
    life_->object = nullptr;
  }
}

void detail::LogHandlerException(std::exception_ptr error) { EngineLog::Exception(error); }

}  // namespace vorta
