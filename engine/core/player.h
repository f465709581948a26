#pragma once
// The engine's frame loop. One Player exists at a time; it is the "current" one the rest of
// the engine uses, created on the main thread.
//
// One frame:
//   1. time update (game time fixed for the frame; real time monotonic)
//   2. physics steps at the fixed step: physics-step callbacks, then tasks waiting for it
//   3. start callbacks of behaviours not started yet
//   4. update callbacks
//   5. main-thread posts, then tasks waiting one frame, seconds, an operation, another task or
//      a custom wait
//   6. late-update callbacks
//   7. GUI callbacks
//   8. end-of-frame tasks
//   9. deferred destroys, then pending scene loads
// The first scene (Start): creation callbacks of all its objects, then the start-up hook, then
// (in the first frame) start callbacks.
//
// Ending (Shutdown, also after Run's frame limit or a quit request): quit callbacks, the
// platform quit event, then every scene is destroyed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"
#include "engine/tasks/operation.h"

namespace vorta {

class Behaviour;
class TaskRunner;

class PlayerOptions {
 public:
  PlayerOptions() {}
  // Manual: time moves only through RunFrame(dt) and AdvanceRealTime. Real: steady clock.
  bool manual_clock = true;
  double fixed_step = 0.02;
  // Physics steps at most per frame (the rest of a long frame is dropped).
  int max_physics_steps = 10;
};

class Player {
 public:
  explicit Player(PlayerOptions options = PlayerOptions());
  ~Player();  // destroys every scene (no quit callbacks: call Shutdown for those)
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The current player, or null.
  static Player* Current();

  // Runs between the first scene's creation callbacks and its start callbacks.
  void SetStartupHook(std::function<void()> hook);
  // Loads the first scene at once: by name from the scene library (false and logged when
  // unknown), or from a builder. The active scene before Start is an empty one named "".
  bool Start(std::string_view scene_name);
  void Start(std::string name, const SceneBuilder& builder);
  bool IsStarted() const { return started_; }

  // One frame. Manual clock: game and real time advance by dt. Real clock: dt is ignored and
  // the steady clock's time since the previous frame is used.
  void RunFrame(double dt);
  void RunFrame();
  // Manual clock: advances real time alone, at any moment (mid-frame included).
  void AdvanceRealTime(double seconds);
  // Real clock: frames at the platform's target frame rate until `frames` have run
  // (negative: no limit) or a quit is requested; then Shutdown. Manual clock: each frame
  // advances by 1 / target frame rate without sleeping. Returns the number of frames run.
  int64_t Run(int64_t frames = -1);
  // Quit callbacks, the platform quit event, then every scene destroyed. Once only. Called
  // during a frame, it happens at the end of that frame.
  void Shutdown();
  bool IsShutDown() const { return shut_down_; }
  // Delivers OnPause(paused) to every created behaviour, then the platform pause event.
  void SetPaused(bool paused);
  bool IsPaused() const { return paused_; }

  // Scenes. Loads are done at the end of the frame; a single load destroys every
  // non-persistent object first. Unknown names: false and logged.
  bool LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  // Same, as an operation that completes once the scene is loaded (null when unknown).
  std::shared_ptr<Operation> LoadSceneAsync(std::string_view name,
                                            LoadSceneMode mode = LoadSceneMode::Single);
  // Destroys an additively loaded scene's objects at the end of the frame.
  bool UnloadScene(Scene* scene);
  Scene* ActiveScene() const { return active_scene_; }
  void SetActiveScene(Scene* scene);
  Scene* PersistentScene() const { return persistent_scene_.get(); }
  Scene* FindScene(std::string_view name) const;
  // Loaded scenes in load order, the persistent scene last.
  std::vector<Scene*> LoadedScenes() const;

  TaskRunner& Tasks() { return *tasks_; }
  // Behaviours currently registered (created and not destroyed).
  std::size_t BehaviourCount() const;

  // Current frame phase, for diagnostics and tests.
  enum class Phase {
    Idle,
    Time,
    Physics,
    Start,
    Update,
    Tasks,
    LateUpdate,
    Gui,
    EndOfFrame,
    Destroy
  };
  Phase CurrentPhase() const { return phase_; }

  // Clock state (read through vorta::Clock).
  double GameTime() const { return game_time_; }
  double FrameDelta() const { return frame_delta_; }
  double RealTimeNow() const;
  int64_t FrameCount() const { return frame_count_; }
  double FixedStep() const { return options_.fixed_step; }
  void SetFixedStep(double s) { options_.fixed_step = s; }
  double PhysicsTime() const { return physics_time_; }
  bool InPhysicsStep() const { return phase_ == Phase::Physics; }

 private:
  // Engine internals, called by scene objects, behaviours and Destroy.
  friend class SceneObject;
  friend class Behaviour;
  friend void Destroy(Object* object);
  void RegisterBehaviour(Behaviour* b);
  void UnregisterBehaviour(Behaviour* b);
  void QueueDestroy(Object* object);
  // Keeps a destroyed object's memory until the end of the frame, so code still running in
  // its callbacks or tasks does not touch freed memory.
  void Bury(std::unique_ptr<Object> object);

  class Impl;
  void LoadNow(const std::string& name, const SceneBuilder& builder, LoadSceneMode mode);
  void DestroySceneObjects(Scene& scene);
  template <class Eligible, class Call>
  void ForEachBehaviour(Eligible eligible, Call call);
  void CompactBehaviours();
  void RunDeferred();
  void RunPhysicsSteps();
  void DestroyEverything();

  PlayerOptions options_;
  std::unique_ptr<TaskRunner> tasks_;
  std::unique_ptr<Impl> impl_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  std::unique_ptr<Scene> persistent_scene_;
  Scene* active_scene_ = nullptr;
  std::vector<Behaviour*> behaviours_;
  std::vector<std::unique_ptr<Object>> buried_;
  std::size_t live_behaviours_ = 0;
  int iterating_ = 0;
  std::function<void()> startup_hook_;
  Phase phase_ = Phase::Idle;
  double game_time_ = 0;
  double frame_delta_ = 0;
  double physics_time_ = 0;
  int64_t frame_count_ = 0;
  bool started_ = false;
  bool shut_down_ = false;
  bool shutdown_pending_ = false;
  bool paused_ = false;
};

}  // namespace vorta
