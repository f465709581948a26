/*
 * Holds nodes linked as inputs of one another and evaluates them from each output's root, inputs
 * first. Weights multiply on the way down, and a node's play or pause callback fires when its
 * weight becomes positive or stops being so. Connections are checked as they are made, so the
 * recursive walks can count on a graph without loops. Stopping is final: it notifies every
 * behaviour once, and a running evaluation sees the flag and unwinds.
 */
#include "engine/anim/timeline_graph.h"

#include <string>

#include "engine/core/callback_guard.h"
#include "engine/core/main_thread.h"

namespace vorta {

namespace {

void CheckIndex(int index, int count, const char* what) {
  if (index < 0 || index >= count) {
    throw ArgumentError(std::string("no ") + what + " " + std::to_string(index) + " (count " +
                            std::to_string(count) + ")",
                        "index");
  }
}

}  // namespace

TimelineNode::TimelineNode(TimelineGraph& graph, std::unique_ptr<TimelineBehaviour> behaviour,
                           int inputs)
    : graph_(&graph), behaviour_(std::move(behaviour)) {
  SetInputCount(inputs);
}

// Shrinking drops the links past the new count; growing adds unconnected ones.
void TimelineNode::SetInputCount(int count) {
  if (count < 0) throw ArgumentError("an input count cannot be negative", "count");
  inputs_.resize(static_cast<size_t>(count));
}

TimelineNode::Link& TimelineNode::LinkAt(int index) {
  CheckIndex(index, InputCount(), "input");
  return inputs_[static_cast<size_t>(index)];
}

const TimelineNode::Link& TimelineNode::LinkAt(int index) const {
  return const_cast<TimelineNode*>(this)->LinkAt(index);
}

TimelineNode* TimelineNode::Input(int index) const { return LinkAt(index).node; }
float TimelineNode::InputWeight(int index) const { return LinkAt(index).weight; }
void TimelineNode::SetInputWeight(int index, float weight) { LinkAt(index).weight = weight; }

// A node reaches itself, so connecting a node to its own input also counts as a loop. The
// recursion ends because ConnectInput never lets a loop form.
bool TimelineNode::Reaches(const TimelineNode* target) const {
  if (this == target) return true;
  for (const Link& l : inputs_)
    if (l.node && l.node->Reaches(target)) return true;
  return false;
}

// Both checks come before the link is written, so a refused connection leaves the old one in
// place. A null source skips them and disconnects the input.
void TimelineNode::ConnectInput(int index, TimelineNode* source, float weight) {
  Link& link = LinkAt(index);
  if (source && source->graph_ != graph_)
    throw ArgumentError("a node of another graph cannot be an input", "source");
  if (source && source->Reaches(this))
    throw ArgumentError("connecting this input would close a loop", "source");
  link.node = source;
  link.weight = weight;
}

TimelineGraph::TimelineGraph(Ref<Object> resolver) : resolver_(std::move(resolver)) {}

// Stops first, so behaviours that were not stopped earlier get OnGraphStop while all nodes still
// exist.
TimelineGraph::~TimelineGraph() { Stop(); }

// The node is owned by the graph before its behaviour hears of it, and it lives on the heap, so
// the returned reference survives later additions. An exception from OnPlayableCreate is not
// caught here and reaches the caller.
TimelineNode& TimelineGraph::CreateNode(std::unique_ptr<TimelineBehaviour> behaviour,
                                        int input_count) {
  nodes_.push_back(
      std::unique_ptr<TimelineNode>(new TimelineNode(*this, std::move(behaviour), input_count)));
  TimelineNode& node = *nodes_.back();
  if (TimelineBehaviour* b = node.Behaviour()) b->OnPlayableCreate(node);
  return node;
}

int TimelineGraph::AddOutput(std::string name, TimelineNode& root, Ref<Object> player_data) {
  if (&root.Graph() != this) throw ArgumentError("an output's root must be a node of its graph");
  outputs_.emplace_back(std::move(name), &root, std::move(player_data));
  return OutputCount() - 1;
}

const TimelineGraph::Output& TimelineGraph::OutputAt(int index) const {
  CheckIndex(index, OutputCount(), "output");
  return outputs_[static_cast<size_t>(index)];
}

const std::string& TimelineGraph::OutputName(int index) const { return OutputAt(index).name; }
TimelineNode& TimelineGraph::OutputRoot(int index) const { return *OutputAt(index).root; }
Object* TimelineGraph::OutputTarget(int index) const {
  return OutputAt(index).player_data.GetOrNull();
}
void TimelineGraph::SetOutputTarget(int index, Ref<Object> player_data) {
  // Called just for its range check; it returns a const reference, so the write below indexes the
  // vector itself.
  OutputAt(index);
  outputs_[static_cast<size_t>(index)].player_data = std::move(player_data);
}

void TimelineGraph::Evaluate(const TimelineFrame& frame) {
  VORTA_ASSERT_MAIN_THREAD("TimelineGraph::Evaluate");
  // A nested call from a behaviour returns at once, as does any call after Stop().
  if (stopped_ || evaluating_) return;
  evaluating_ = true;
  for (int i = 0; i < OutputCount() && !stopped_; ++i) {
    TimelineFrame root_frame = frame;
    root_frame.weight = 1.0f;
    // The bound object is read once per output: a behaviour may rebind during the call.
    Ref<Object> target = outputs_[static_cast<size_t>(i)].player_data;
    EvaluateNode(*outputs_[static_cast<size_t>(i)].root, root_frame, target.GetOrNull());
  }
  evaluating_ = false;
}

// Weights multiply along the path: a child at 0.5 under a parent at 0.5 runs with 0.25. The inputs
// of an inactive child are not visited, so nodes below it get no callbacks, not even a pause.
void TimelineGraph::EvaluateNode(TimelineNode& node, const TimelineFrame& frame,
                                 Object* player_data) {
  // Indexes, not iterators: a behaviour may change the inputs while we walk them.
  for (int i = 0; i < node.InputCount() && !stopped_; ++i) {
    // Copied, because a callback below may resize the inputs and leave a reference dangling.
    const TimelineNode::Link link = node.inputs_[static_cast<size_t>(i)];
    if (link.node == nullptr) continue;
    TimelineNode& child = *link.node;
    TimelineFrame child_frame = frame;
    child_frame.weight = frame.weight * link.weight;
    const bool active = child_frame.weight > 0.0f;
    if (active != child.playing_) {
      // Set before the callback, so the change counts as delivered even when the callback throws.
      child.playing_ = active;
      if (TimelineBehaviour* b = child.Behaviour()) {
        detail::Guarded([&] {
          if (active) {
            b->OnBehaviourPlay(child, child_frame);
          } else {
            b->OnBehaviourPause(child, child_frame);
          }
        });
      }
    }
    if (active && !stopped_) EvaluateNode(child, child_frame, player_data);
  }
  // An input's callback may have stopped the graph; this node has then had its OnGraphStop and
  // must not get a frame after it.
  if (stopped_) return;
  if (TimelineBehaviour* b = node.Behaviour())
    detail::Guarded([&] { b->ProcessFrame(node, frame, player_data); });
}

// The flag is set before the callbacks, so a behaviour that calls Stop again returns at once.
// Nodes are notified in creation order, including those no output reaches, and each call is
// guarded separately so that one failure does not keep the rest from hearing.
void TimelineGraph::Stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& n : nodes_) {
    if (TimelineBehaviour* b = n->Behaviour()) detail::Guarded([&] { b->OnGraphStop(*n); });
  }
}

}  // namespace vorta
