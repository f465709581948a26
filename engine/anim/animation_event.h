#pragma once
// Animation events: a point of an animation that asks the animated object to run a function by
// name, with a text, an integer, a float and an object parameter.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/object.h"

namespace vorta {

class AnimationEvent {
 public:
  AnimationEvent() {}
  explicit AnimationEvent(std::string function, std::string text = {}, int32_t integer = 0,
                          float number = 0.0f)
      : function_name(std::move(function)),
        text_parameter(std::move(text)),
        int_parameter(integer),
        float_parameter(number) {}

  std::string function_name;
  std::string text_parameter;
  int32_t int_parameter = 0;
  float float_parameter = 0.0f;
  Ref<Object> object_parameter;
  float time = 0.0f;  // seconds into the animation
};

// Implemented by components that take animation events on the animated scene object.
class AnimationEventReceiver {
 public:
  virtual ~AnimationEventReceiver() = default;
  // Runs the function the event names; false when this receiver has no function of that name.
  virtual bool ReceiveAnimationEvent(std::string_view function_name,
                                     const AnimationEvent& event) = 0;
};

}  // namespace vorta
