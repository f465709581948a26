#pragma once
// The timeline player's graph: nodes (playables) that carry a behaviour and weighted inputs,
// and outputs, each feeding one root node (a track's mixer) with the object bound to it.
//
// One evaluation, output by output in the order they were added, depth first from the root:
//   1. each connected input is visited in index order; an input whose weight rises above 0
//      first gets OnBehaviourPlay, one whose weight falls to 0 gets OnBehaviourPause; inputs
//      at weight 0 are not evaluated further;
//   2. a visited input is evaluated (its own inputs, then its ProcessFrame);
//   3. last, the node's own behaviour gets ProcessFrame with the output's player data.
// Every behaviour call is guarded: one that throws is logged at Exception level and the
// evaluation goes on with the next call. A behaviour may stop the graph (or have its director
// destroy it) from inside a call: nothing more of that evaluation runs, and the graph object
// stays valid until the evaluation has returned.
//
// Stop runs OnGraphStop of every behaviour once; a stopped graph evaluates nothing. The graph's
// resolver is the object whose reference table resolves the exposed references of its clips
// (the timeline director that built it). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/object.h"

namespace vorta {

class TimelineGraph;
class TimelineNode;

// What one evaluation tells the behaviours.
class TimelineFrame {
 public:
  TimelineFrame() {}
  TimelineFrame(int64_t id, float delta) : frame_id(id), delta_time(delta) {}
  int64_t frame_id = 0;
  float delta_time = 0.0f;  // seconds since the last evaluation; 0 for one at a set time
  float weight = 1.0f;      // the node's weight, the product of the weights down from the root
};

// The behaviour of a node. Kinds are copied from a template when a clip or track makes its
// node, so behaviours are copyable values.
class TimelineBehaviour {
 public:
  virtual ~TimelineBehaviour() = default;
  virtual void OnPlayableCreate(TimelineNode& /*playable*/) {}
  virtual void OnGraphStop(TimelineNode& /*playable*/) {}
  virtual void OnBehaviourPlay(TimelineNode& /*playable*/, const TimelineFrame& /*frame*/) {}
  virtual void OnBehaviourPause(TimelineNode& /*playable*/, const TimelineFrame& /*frame*/) {}
  virtual void ProcessFrame(TimelineNode& /*playable*/, const TimelineFrame& /*frame*/,
                            Object* /*player_data*/) {}
};

class TimelineNode {
 public:
  TimelineGraph& Graph() const { return *graph_; }
  TimelineBehaviour* Behaviour() const { return behaviour_.get(); }
  template <class B>
  B* BehaviourAs() const {
    return dynamic_cast<B*>(behaviour_.get());
  }

  // Inputs: a bad index raises ArgumentError. A new input is unconnected at weight 0.
  int InputCount() const { return static_cast<int>(inputs_.size()); }
  void SetInputCount(int count);
  TimelineNode* Input(int index) const;
  float InputWeight(int index) const;
  void SetInputWeight(int index, float weight);
  // Connects `source` (a node of the same graph, or null to cut) to an input. A source of
  // another graph, or one that would close a loop, raises ArgumentError.
  void ConnectInput(int index, TimelineNode* source, float weight = 0.0f);

  // Local time and length in seconds (a clip's node: time since the clip's start).
  double Time() const { return time_; }
  void SetTime(double time) { time_ = time; }
  double Duration() const { return duration_; }
  void SetDuration(double duration) { duration_ = duration; }
  // Whether its parent evaluated it at the last evaluation (weight above 0).
  bool IsPlaying() const { return playing_; }

  TimelineNode(const TimelineNode&) = delete;
  TimelineNode& operator=(const TimelineNode&) = delete;

 private:
  friend class TimelineGraph;
  class Link {
   public:
    TimelineNode* node = nullptr;
    float weight = 0.0f;
  };
  TimelineNode(TimelineGraph& graph, std::unique_ptr<TimelineBehaviour> behaviour, int inputs);
  Link& LinkAt(int index);
  const Link& LinkAt(int index) const;
  bool Reaches(const TimelineNode* target) const;
  TimelineGraph* graph_;
  std::unique_ptr<TimelineBehaviour> behaviour_;
  std::vector<Link> inputs_;
  double time_ = 0.0;
  double duration_ = 0.0;
  bool playing_ = false;
};

class TimelineGraph {
 public:
  explicit TimelineGraph(Ref<Object> resolver = nullptr);
  // Stops the graph first.
  ~TimelineGraph();
  TimelineGraph(const TimelineGraph&) = delete;
  TimelineGraph& operator=(const TimelineGraph&) = delete;

  const Ref<Object>& Resolver() const { return resolver_; }

  // A node owned by the graph; its behaviour (may be null) gets OnPlayableCreate.
  TimelineNode& CreateNode(std::unique_ptr<TimelineBehaviour> behaviour, int input_count = 0);
  // A node whose behaviour is a copy of `templ`.
  template <class B>
  requires std::is_base_of_v<TimelineBehaviour, B> TimelineNode& CreateNode(const B& templ,
                                                                            int input_count = 0) {
    return CreateNode(std::make_unique<B>(templ), input_count);
  }
  int NodeCount() const { return static_cast<int>(nodes_.size()); }

  // Outputs: a name, the root node they evaluate, and the object bound to them.
  int AddOutput(std::string name, TimelineNode& root, Ref<Object> player_data = nullptr);
  int OutputCount() const { return static_cast<int>(outputs_.size()); }
  const std::string& OutputName(int index) const;
  TimelineNode& OutputRoot(int index) const;
  Object* OutputTarget(int index) const;
  void SetOutputTarget(int index, Ref<Object> player_data);

  // One evaluation (see the top); nothing once stopped.
  void Evaluate(const TimelineFrame& frame);
  void Stop();
  bool IsStopped() const { return stopped_; }
  bool IsEvaluating() const { return evaluating_; }

 private:
  class Output {
   public:
    Output(std::string n, TimelineNode* r, Ref<Object> p)
        : name(std::move(n)), root(r), player_data(std::move(p)) {}
    std::string name;
    TimelineNode* root;
    Ref<Object> player_data;
  };
  const Output& OutputAt(int index) const;
  void EvaluateNode(TimelineNode& node, const TimelineFrame& frame, Object* player_data);

  Ref<Object> resolver_;
  std::vector<std::unique_ptr<TimelineNode>> nodes_;
  std::vector<Output> outputs_;
  bool stopped_ = false;
  bool evaluating_ = false;
};

}  // namespace vorta
