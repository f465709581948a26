#pragma once
// Components live on a scene object, which owns them. Behaviour is the component kind that
// the engine calls each frame and that runs frame tasks.
//
// Callbacks of a behaviour, all on the main thread:
//   OnCreate      once, when its scene object is first active in the hierarchy
//   OnEnabled     each time it becomes enabled and active in the hierarchy (after OnCreate)
//   OnStart       once, before its first physics-step, update or late-update callback
//   OnPhysicsStep each fixed physics step
//   OnUpdate      each frame
//   OnLateUpdate  each frame, after the tasks of the frame
//   OnGui         each frame, after the late updates
//   OnDisabled    each time it stops being enabled and active
//   OnPause(bool) when the application goes to the background (true) and back (false)
//   OnQuit        when the run ends, before the scene is destroyed
//   OnDestroyed   when it is destroyed (with its scene object or alone), if it was created
// Only enabled behaviours on active objects get start, step, update and GUI callbacks; pause
// and quit go to every created behaviour. An exception thrown by a callback is logged at
// Exception level and the frame goes on.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/object.h"
// core and tasks need each other: a behaviour starts tasks, and a task dies with its behaviour.
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"

namespace vorta {

class SceneObject;
class Transform;

class Component : public Object {
 public:
  VORTA_OBJECT_TYPE("Vorta.Component")
  Component();
  ~Component() override;

  SceneObject& Owner() const { return *owner_; }
  Transform& GetTransform() const;
  // A component's name is its scene object's.
  const std::string& Name() const override;
  void SetName(std::string name) override;

  // Field read and write for object templates, scene data and copies (Spawn). The base has
  // no fields.
  virtual void ReadFields(const nlohmann::json& fields);
  virtual void WriteFields(nlohmann::json& fields) const;
  // The same for the fields of the component's type as a whole (its static fields), read and
  // written through a component of that type. The base has none.
  virtual void ReadStaticFields(const nlohmann::json& fields);
  virtual void WriteStaticFields(nlohmann::json& fields) const;

 protected:
  void EngineDestroy() override;

 private:
  friend class SceneObject;
  friend class Behaviour;
  SceneObject* owner_ = nullptr;
};

class Behaviour : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.Behaviour")
  Behaviour();
  ~Behaviour() override;

  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled and its scene object active in the hierarchy.
  bool IsEnabledAndActive() const;

  // Starts a frame task owned by this behaviour; its first step runs inside the call. The task
  // ends when the routine finishes, when stopped, or when this behaviour is destroyed.
  FrameTask StartTask(Enumerator routine);
  void StopTask(const FrameTask& task);
  void StopAllTasks();

  virtual void OnCreate() {}
  virtual void OnEnabled() {}
  virtual void OnStart() {}
  virtual void OnPhysicsStep() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnGui() {}
  virtual void OnDisabled() {}
  virtual void OnPause(bool /*paused*/) {}
  virtual void OnQuit() {}
  virtual void OnDestroyed() {}

  bool IsCreated() const { return created_; }
  bool IsStarted() const { return started_; }

 private:
  friend class SceneObject;
  friend class Player;
  friend class TaskRunner;
  void RunDestroyCallbacks();
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool enabled_called_ = false;  // OnEnabled delivered and OnDisabled not yet
  int32_t slot_ = -1;            // index in the player's behaviour list
  int32_t task_count_ = 0;       // running tasks it owns
};

}  // namespace vorta
