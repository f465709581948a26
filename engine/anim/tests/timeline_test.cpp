// The timeline player: graphs evaluated by hand, the director's time, play states and wrap
// modes, muting and rebuilding, bindings and exposed references (the control track), and
// behaviours that fail or end the graph from inside its evaluation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/anim/timeline_director.h"
#include "engine/anim/timeline_graph.h"
#include "engine/anim/timeline_track.h"
#include "engine/assets/asset.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/scene_object.h"
#include "engine/types/errors.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::DirectorWrapMode;
using vorta::LogLevel;
using vorta::PlayState;
using vorta::SceneObject;
using vorta::TimelineDirector;
using vorta::TimelineFrame;
using vorta::TimelineGraph;
using vorta::TimelineNode;
using Strings = std::vector<std::string>;

// Points at the running fixture's trace vector. TimelineTest sets it in its constructor and clears
// it last in its destructor, so a Probe callback must not run outside a fixture's lifetime.
std::vector<std::string>* g_trace = nullptr;
void Trace(std::string s) { g_trace->push_back(std::move(s)); }

// Cuts to two decimals without rounding: to_string gives "0.250000", the point is at index 1, and
// the first 1 + 3 characters are "0.25".
std::string Number(double v) {
  std::string s = std::to_string(v);
  return s.substr(0, s.find('.') + 3);
}

// Traces its callbacks as "<tag>:<what>"; a frame shows the node's time and the bound object,
// a node with inputs its input weights.
class Probe : public vorta::TimelineBehaviour {
 public:
  // Has to be set before the node is created, because OnPlayableCreate already traces with it.
  std::string tag;
  bool fail = false;
  // Runs after the frame is traced and before `fail` throws, so the trace shows the frame even
  // when the hook ends the graph.
  std::function<void()> on_frame;

  void OnPlayableCreate(TimelineNode&) override { Trace(tag + ":create"); }
  void OnGraphStop(TimelineNode&) override { Trace(tag + ":stop"); }
  void OnBehaviourPlay(TimelineNode&, const TimelineFrame&) override { Trace(tag + ":play"); }
  void OnBehaviourPause(TimelineNode&, const TimelineFrame&) override { Trace(tag + ":pause"); }
  void ProcessFrame(TimelineNode& node, const TimelineFrame&, vorta::Object* bound) override {
    std::string s = tag + ":frame";
    if (node.InputCount() == 0) s += " t=" + Number(node.Time());
    for (int i = 0; i < node.InputCount(); ++i) s += " " + Number(node.InputWeight(i));
    if (bound) s += " @" + bound->Name();
    Trace(s);
    if (on_frame) on_frame();
    if (fail) throw std::runtime_error(tag + " failed");
  }
};

class ProbeClip : public vorta::TimelineClipAsset {
 public:
  VORTA_OBJECT_TYPE("Test.ProbeClip")
  Probe templ;
  TimelineNode& CreatePlayable(TimelineGraph& graph, SceneObject&) override {
    return graph.CreateNode(templ);
  }
};

// Its mixer is a Probe tagged with the track's name, so the mixer's lines in a trace can be told
// from those of the clips. A mixer with inputs prints weights instead of a time.
class ProbeTrack : public vorta::TimelineTrack {
 public:
  VORTA_OBJECT_TYPE("Test.ProbeTrack")
  TimelineNode& CreateTrackMixer(TimelineGraph& graph, SceneObject&, int inputs) override {
    Probe mixer;
    mixer.tag = Name();
    return graph.CreateNode(mixer, inputs);
  }
};

class TimelineTest : public ::testing::Test {
 protected:
  // A step of 0.25 s is exact in binary floating point, so sums such as 0.25 + 0.25 carry no
  // rounding error and the tests can compare times directly.
  TimelineTest() : stepper(0.25) {
    g_trace = &trace;
    stepper.Start();
    asset = vorta::TimelineAsset::Create("cut");
    director = SceneObject::Create("Stage")->CreateComponent<TimelineDirector>();
    director->SetAsset(asset);
    director_ref = director;
  }
  // The order matters: the director stops while the trace and the assets still exist, then the
  // assets go, and the trace pointer is cleared last.
  ~TimelineTest() override {
    if (director_ref) director->Stop();  // its graph's behaviours trace while they stop
    vorta::AssetStore::DestroyAll();
    g_trace = nullptr;
  }

  ProbeTrack* AddTrack(const std::string& name) {
    auto* t = static_cast<ProbeTrack*>(asset->AddTrack(std::make_unique<ProbeTrack>()));
    t->SetName(name);
    return t;
  }
  // Returns the clip asset so that a test can still change its `templ`. Such a change has to come
  // before the graph is built, since nodes are made from `templ` in CreatePlayable.
  ProbeClip* AddClip(ProbeTrack* track, const std::string& tag, double start, double duration) {
    auto clip = std::make_unique<ProbeClip>();
    clip->templ.tag = tag;
    return static_cast<ProbeClip*>(track->CreateClip(std::move(clip), start, duration).Asset());
  }
  // Hands over what was traced since the last call and leaves the trace empty, so each expectation
  // covers just the steps between two calls.
  Strings Take() {
    Strings out = std::move(trace);
    trace.clear();
    return out;
  }

  Strings trace;
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
  vorta::TimelineAsset* asset = nullptr;
  TimelineDirector* director = nullptr;
  // Teardown checks this reference because a test may destroy the director's object, which the raw
  // `director` pointer cannot reveal.
  vorta::Ref<TimelineDirector> director_ref;
};

// Two clips of 0.5 s back to back give a duration of 1.0. The expected traces fix the order: clip
// nodes are created before their mixer, a clip's play callback comes before its frame, and a
// mixer's frame comes after those of its active clips.
TEST_F(TimelineTest, PlayingEvaluatesOncePerFrameByTheDirectorsTime) {
  ProbeTrack* lights = AddTrack("lights");
  AddClip(lights, "a", 0.0, 0.5);
  AddClip(lights, "b", 0.5, 0.5);
  SceneObject* lamp = SceneObject::Create("Lamp");
  director->SetGenericBinding(lights, lamp);
  EXPECT_DOUBLE_EQ(director->Duration(), 1.0);

  director->Play();
  EXPECT_EQ(Take(), (Strings{"a:create", "b:create", "lights:create"}));
  EXPECT_EQ(director->state(), PlayState::Playing);
  stepper.Frames(1);  // the first frame plays from the start without advancing
  stepper.Frames(1);
  EXPECT_EQ(Take(), (Strings{"a:play", "a:frame t=0.00 @Lamp", "lights:frame 1.00 0.00 @Lamp",
                             "a:frame t=0.25 @Lamp", "lights:frame 1.00 0.00 @Lamp"}));
  // At 0.5 the end of "a" is exclusive and the start of "b" is inclusive, so the weights flip from
  // 1, 0 to 0, 1 in a single frame. "a" gets its pause and no further frame.
  stepper.Frames(1);
  EXPECT_EQ(Take(),
            (Strings{"a:pause", "b:play", "b:frame t=0.00 @Lamp", "lights:frame 0.00 1.00 @Lamp"}));
  // The second of these frames reaches 1.0 and stops before evaluating, so no clip frame is traced
  // at 1.0, just the stop callbacks in the order the nodes were created.
  stepper.Frames(2);  // 0.75, then the end: wrap mode None stops
  EXPECT_EQ(Take(), (Strings{"b:frame t=0.25 @Lamp", "lights:frame 0.00 1.00 @Lamp", "a:stop",
                             "b:stop", "lights:stop"}));
  EXPECT_EQ(director->state(), PlayState::Paused);
  EXPECT_EQ(director->Graph(), nullptr);
  EXPECT_DOUBLE_EQ(director->time, 0.0);
}

TEST_F(TimelineTest, PausedDelayedAndResumedDirectors) {
  AddClip(AddTrack("t"), "a", 0.0, 10.0);
  // The remaining delay goes 0.5, 0.25, 0. At 0 the director starts playing within that same
  // update and evaluates at time 0; the third frame is the first to advance the time.
  director->Play(0.5);  // delayed two frames of 0.25 s
  EXPECT_EQ(director->state(), PlayState::Delayed);
  stepper.Frames(1);
  EXPECT_EQ(director->state(), PlayState::Delayed);
  stepper.Frames(1);
  EXPECT_EQ(director->state(), PlayState::Playing);
  stepper.Frames(1);
  EXPECT_DOUBLE_EQ(director->time, 0.25);

  director->Pause();
  Take();
  stepper.Frames(3);
  EXPECT_TRUE(Take().empty()) << "a paused director evaluates nothing";
  // Pausing kept the graph, and the clip was already active in it. The evaluation at 4.0 therefore
  // traces a frame but no second create or play.
  director->time = 4.0;
  director->Evaluate();  // at a set time, in any state
  EXPECT_EQ(Take(), (Strings{"a:frame t=4.00", "t:frame 1.00"}));
  director->Resume();
  stepper.Frames(2);
  EXPECT_DOUBLE_EQ(director->time, 4.25) << "no advance in the first frame after resuming";
  EXPECT_EQ(director->state(), PlayState::Playing);
}

// The clip ends at 0.5, which the third frame reaches. Hold clamps there, and clamps 0.75 back to
// 0.5 in the fourth. Loop wraps 0.5 to 0 and then advances to 0.25. None stops in the third frame,
// so the fourth does nothing and the time stays 0.
TEST_F(TimelineTest, WrapModesAtTheEnd) {
  struct Case {
    DirectorWrapMode mode;
    double time;
    PlayState state;
  };
  for (const Case& c : {Case{DirectorWrapMode::Hold, 0.5, PlayState::Playing},
                        Case{DirectorWrapMode::Loop, 0.25, PlayState::Playing},
                        Case{DirectorWrapMode::None, 0.0, PlayState::Paused}}) {
    // Resets the time and the graph left by the previous case. The track is added only in the
    // first round, so all three modes play the same asset.
    director->Stop();
    if (asset->Tracks().empty()) AddClip(AddTrack("t"), "a", 0.0, 0.5);
    director->extrapolationMode = c.mode;
    director->Play();
    stepper.Frames(4);  // 0, 0.25, 0.5 (the end), 0.75
    EXPECT_DOUBLE_EQ(director->time, c.time) << static_cast<int>(c.mode);
    EXPECT_EQ(director->state(), c.state) << static_cast<int>(c.mode);
  }
}

// Muting is read while a graph is built. Swapping the two flags changes nothing in the existing
// graph until RebuildGraph, which stops the old nodes before it creates the new ones. The muted
// track gets no output, so "second" ends up at index 0.
TEST_F(TimelineTest, MutedTracksAreLeftOutAtTheNextBuild) {
  ProbeTrack* first = AddTrack("first");
  AddClip(first, "a", 0.0, 1.0);
  ProbeTrack* second = AddTrack("second");
  AddClip(second, "b", 0.0, 1.0);
  second->muted = true;
  director->Evaluate();
  EXPECT_EQ(Take(),
            (Strings{"a:create", "first:create", "a:play", "a:frame t=0.00", "first:frame 1.00"}));
  first->muted = true;
  second->muted = false;
  director->Evaluate();
  EXPECT_EQ(Take(), (Strings{"a:frame t=0.00", "first:frame 1.00"})) << "not rebuilt yet";
  director->RebuildGraph();
  director->Evaluate();
  EXPECT_EQ(Take(), (Strings{"a:stop", "first:stop", "b:create", "second:create", "b:play",
                             "b:frame t=0.00", "second:frame 1.00"}));
  ASSERT_EQ(director->Graph()->OutputCount(), 1);
  EXPECT_EQ(director->Graph()->OutputName(0), "second");
}

// "a" throws after tracing its frame. The exception is caught around that one callback, so "b" and
// the mixer still run. Both clips cover time 0, and each gets the full weight of 1: overlapping
// clips are not normalised.
TEST_F(TimelineTest, AFailingBehaviourIsLoggedAndTheEvaluationGoesOn) {
  ProbeTrack* t = AddTrack("t");
  AddClip(t, "a", 0.0, 1.0)->templ.fail = true;
  AddClip(t, "b", 0.0, 1.0);
  director->Evaluate();
  EXPECT_EQ(Take(), (Strings{"a:create", "b:create", "t:create", "a:play", "a:frame t=0.00",
                             "b:play", "b:frame t=0.00", "t:frame 1.00 1.00"}));
  EXPECT_EQ(log.Count(LogLevel::Exception, "a failed"), 1u);
}

// Stopping from the frame of "a" cuts the walk short: "b" gets no play and the mixer no frame, yet
// every node gets its stop callback. Graph() is null at once, although the stopped graph is kept
// until its evaluation has returned.
TEST_F(TimelineTest, EndingTheGraphFromInsideItsEvaluationStopsItSafely) {
  ProbeTrack* t = AddTrack("t");
  AddClip(t, "a", 0.0, 1.0)->templ.on_frame = [this] { director->Stop(); };
  AddClip(t, "b", 0.0, 1.0);
  director->Play();
  stepper.Frames(1);
  EXPECT_EQ(Take(), (Strings{"a:create", "b:create", "t:create", "a:play", "a:frame t=0.00",
                             "a:stop", "b:stop", "t:stop"}));
  EXPECT_EQ(director->Graph(), nullptr);

  // Destroying the director's object from inside, and rebuilding from inside.
  static_cast<ProbeClip*>(t->Clips()[0]->Asset())->templ.on_frame = [this] {
    director->RebuildGraph();
  };
  // The callback replaces the graph during evaluation. The old nodes stop and new ones are
  // created, but the new graph is not evaluated in this call, hence no play or frame after the
  // second set of creates.
  director->Evaluate();
  EXPECT_EQ(Take(), (Strings{"a:create", "b:create", "t:create", "a:play", "a:frame t=0.00",
                             "a:stop", "b:stop", "t:stop", "a:create", "b:create", "t:create"}));
  static_cast<ProbeClip*>(t->Clips()[0]->Asset())->templ.on_frame = [this] {
    vorta::DestroyNow(&director->Owner());
  };
  // The graph at hand was built before the hook was replaced, so it is rebuilt to use the new one.
  // Take() drops the stop and create lines of that rebuild.
  director->RebuildGraph();
  Take();
  director->Evaluate();
  EXPECT_EQ(Take(), (Strings{"a:play", "a:frame t=0.00", "a:stop", "b:stop", "t:stop"}));
  stepper.Frames(1);
}

// The clip finds its object through the name "door" in the director's reference table, not through
// a binding. It covers 0.5 to 1.0, so the door stays off at 0 and 0.25 and is switched on at 0.5.
TEST_F(TimelineTest, BindingsAndExposedReferencesReachTheControlTrack) {
  auto* control = asset->AddTrack(std::make_unique<vorta::ControlTrack>());
  control->SetName("Doors");
  auto clip = std::make_unique<vorta::ControlClip>();
  clip->sourceGameObject.exposed_name = "door";
  static_cast<vorta::ControlTrack*>(control)->CreateClip(std::move(clip), 0.5, 0.5);
  SceneObject* door = SceneObject::Create("Door");
  door->SetActiveSelf(false);
  director->SetReferenceValue("door", door);
  bool found = false;
  EXPECT_EQ(director->GetReferenceValue("door", &found), door);
  EXPECT_TRUE(found);
  director->GetReferenceValue("window", &found);
  EXPECT_FALSE(found);

  director->Play();
  stepper.Frames(2);  // 0, 0.25
  EXPECT_FALSE(door->IsActiveSelf());
  stepper.Frames(1);  // 0.5: inside the clip
  EXPECT_TRUE(door->IsActiveSelf());
  director->Stop();
  EXPECT_FALSE(door->IsActiveSelf()) << "switched off when the graph stops";

  // A binding set after the build reaches the output once rebound.
  director->Play();
  SceneObject* lamp = SceneObject::Create("Lamp");
  director->SetGenericBinding(control, lamp);
  // The output took its target when the graph was built, before the binding existed, so it stays
  // null until the outputs are rebound.
  EXPECT_EQ(director->Graph()->OutputTarget(0), nullptr);
  director->RebindPlayableGraphOutputs();
  EXPECT_EQ(director->Graph()->OutputTarget(0), lamp);
  director->ClearReferenceValue("door");
  EXPECT_EQ(director->GetReferenceValue("door"), nullptr);
}

// Uses graphs without a director, so connections, weights and outputs are set directly.
TEST_F(TimelineTest, GraphsBuiltByHandRefuseBadConnections) {
  TimelineGraph graph;
  Probe p;
  p.tag = "root";
  TimelineNode& root = graph.CreateNode(p, 2);
  TimelineNode& leaf = graph.CreateNode(nullptr);
  root.ConnectInput(0, &leaf, 0.5f);
  EXPECT_FLOAT_EQ(root.InputWeight(0), 0.5f);
  EXPECT_EQ(root.Input(1), nullptr);
  EXPECT_THROW(root.SetInputWeight(2, 1.0f), vorta::ArgumentError);
  EXPECT_THROW(leaf.ConnectInput(0, &root), vorta::ArgumentError) << "leaf has no inputs";
  // With an input in place the index check passes, so the next attempt fails for the loop itself:
  // root already takes leaf as input 0.
  leaf.SetInputCount(1);
  EXPECT_THROW(leaf.ConnectInput(0, &root), vorta::ArgumentError) << "a loop";
  TimelineGraph other;
  EXPECT_THROW(root.ConnectInput(1, &other.CreateNode(nullptr)), vorta::ArgumentError);
  EXPECT_THROW(other.AddOutput("x", root), vorta::ArgumentError);

  graph.AddOutput("out", root);
  // The empty second input is skipped, and leaf has no behaviour to trace. Root gets a frame but
  // no play callback, since play and pause go to nodes reached as inputs. The evaluation after
  // Stop() adds nothing.
  graph.Evaluate(TimelineFrame(1, 0.0f));
  graph.Stop();
  graph.Evaluate(TimelineFrame(2, 0.0f));
  EXPECT_EQ(Take(), (Strings{"root:create", "root:frame 0.50 0.00", "root:stop"}));
}

}  // namespace
