/*
 * Keeps the GUI in one static state: the record of the pass, a stack of open containers, and the
 * queued input. Drawing calls first run SyncPass, which drops the record and the open containers
 * once the player or the frame has changed, then resolve their rectangle against the top container
 * and append a draw call. The begin functions push a container and the end functions pop it
 * through Close. Queued presses and scrolls survive a change of pass and wait for a control that
 * takes them.
 */
#include "engine/gui/gui.h"

#include <deque>
#include <optional>
#include <utility>

#include "engine/core/clock.h"
#include "engine/core/player.h"
#include "engine/log/engine_log.h"

namespace vorta {
namespace {

enum class ContainerKind { Area, ScrollView };

// The rectangle and the origin are kept apart because scrolled content does not start at the
// view's corner. Labels and the closing call use the rectangle, nested rectangles use the origin.
class Container {
 public:
  Container(ContainerKind k, Rect r, Vector2 o) : kind(k), rect(r), origin(o) {}
  ContainerKind kind;
  Rect rect;       // absolute
  Vector2 origin;  // absolute corner of the content
};

// Each constructor sets exactly one of the two optionals. Hits relies on that when it reads the
// point without a check.
class Press {
 public:
  explicit Press(std::string l) : label(std::move(l)) {}
  explicit Press(Vector2 p) : point(p) {}
  std::optional<std::string> label;
  std::optional<Vector2> point;
  bool Hits(const Rect& rect, std::string_view text) const {
    return label ? *label == text : rect.Contains(*point);
  }
};

struct GuiState {
  GuiSkin skin;
  std::vector<GuiDrawCall> calls;
  std::vector<Container> stack;
  std::deque<Press> presses;
  std::deque<Vector2> scrolls;
  const Player* pass_player = nullptr;
  int64_t pass_frame = -1;
};

GuiState& State() {
  static GuiState state;
  return state;
}

// Drops the record of an earlier frame.
void SyncPass() {
  GuiState& s = State();
  const Player* player = Player::Current();
  const int64_t frame = Clock::FrameCount();
  // The player is compared as well as the frame, since a new player can reach a frame number that
  // an earlier one already used.
  if (player == s.pass_player && frame == s.pass_frame) return;
  s.pass_player = player;
  s.pass_frame = frame;
  s.calls.clear();
  // A container left open in the last frame would otherwise shift the rectangles of this one.
  s.stack.clear();
}

Vector2 Origin() {
  const GuiState& s = State();
  return s.stack.empty() ? Vector2() : s.stack.back().origin;
}

// Only the corner moves, the size stays. Inside an area at (10, 50), the rectangle (0, 40, 80, 40)
// becomes (10, 90, 80, 40).
Rect ToAbsolute(const Rect& rect) {
  Vector2 o = Origin();
  return Rect(o.x + rect.x, o.y + rect.y, rect.width, rect.height);
}

// The reference points into a vector and is good only until the next call is recorded, so callers
// fill it in at once.
GuiDrawCall& Record(GuiCallKind kind, const Rect& absolute) {
  return State().calls.emplace_back(kind, absolute);
}

void Close(ContainerKind kind, GuiCallKind call, const char* what) {
  SyncPass();
  GuiState& s = State();
  // Only the innermost container may be closed. Ending an area while a scroll view is open inside
  // it logs an error and leaves the stack and the record as they were.
  if (s.stack.empty() || s.stack.back().kind != kind) {
    EngineLog::Error(std::string("Gui: ") + what + " without a matching begin");
    return;
  }
  Record(call, s.stack.back().rect);
  s.stack.pop_back();
}

}  // namespace

GuiStyle* GuiSkin::FindStyle(std::string_view name) {
  if (name == label_.name) return &label_;
  if (name == button_.name) return &button_;
  return nullptr;
}

GuiSkin& Gui::Skin() { return State().skin; }

bool Gui::Button(const Rect& rect, std::string_view text) {
  SyncPass();
  GuiState& s = State();
  const Rect absolute = ToAbsolute(rect);
  GuiDrawCall& call = Record(GuiCallKind::Button, absolute);
  call.text = std::string(text);
  call.style = s.skin.button().name;
  call.fontSize = s.skin.button().fontSize;
  // Presses are tried oldest first, and those that miss stay queued. The first hit is erased and
  // ends the loop, so one button drawn uses at most one press and the erased iterator is not
  // touched again.
  for (auto it = s.presses.begin(); it != s.presses.end(); ++it) {
    if (it->Hits(absolute, text)) {
      s.presses.erase(it);
      call.pressed = true;
      break;
    }
  }
  return call.pressed;
}

void Gui::Label(std::string_view text, Color color) { Label(text, color, State().skin.label()); }

void Gui::Label(std::string_view text, Color color, const GuiStyle& style) {
  SyncPass();
  const GuiState& s = State();
  // A label has no rectangle of its own, so outside a container it records a default one.
  Rect view = s.stack.empty() ? Rect() : s.stack.back().rect;
  GuiDrawCall& call = Record(GuiCallKind::Label, view);
  call.text = std::string(text);
  call.style = style.name;
  call.fontSize = style.fontSize;
  call.color = color;
}

void Gui::BeginArea(const Rect& rect) {
  SyncPass();
  const Rect absolute = ToAbsolute(rect);
  Record(GuiCallKind::BeginArea, absolute);
  State().stack.emplace_back(ContainerKind::Area, absolute, Vector2(absolute.x, absolute.y));
}

void Gui::EndArea() { Close(ContainerKind::Area, GuiCallKind::EndArea, "EndArea"); }

Vector2 Gui::BeginScrollView(const Rect& rect, Vector2 position, const GuiStyle& style) {
  SyncPass();
  GuiState& s = State();
  // A queued position replaces the caller's, and each scroll view takes at most one from the
  // queue.
  if (!s.scrolls.empty()) {
    position = s.scrolls.front();
    s.scrolls.pop_front();
  }
  const Rect absolute = ToAbsolute(rect);
  GuiDrawCall& call = Record(GuiCallKind::BeginScrollView, absolute);
  call.style = style.name;
  call.fontSize = style.fontSize;
  call.scroll = position;
  // Scrolling moves the content the opposite way. A view at (10, 50) scrolled to (0, 30) has its
  // content origin at (10, 20), so a child at y 40 is recorded at y 60.
  s.stack.emplace_back(ContainerKind::ScrollView, absolute,
                       Vector2(absolute.x - position.x, absolute.y - position.y));
  return position;
}

void Gui::EndScrollView() {
  Close(ContainerKind::ScrollView, GuiCallKind::EndScrollView, "EndScrollView");
}

void Gui::QueuePress(std::string label) { State().presses.emplace_back(std::move(label)); }
void Gui::QueuePressAt(Vector2 point) { State().presses.emplace_back(point); }
void Gui::QueueScroll(Vector2 position) { State().scrolls.push_back(position); }
std::size_t Gui::PendingPresses() { return State().presses.size(); }

// This is the live record, not a copy: a reference held across frames shows the later pass.
const std::vector<GuiDrawCall>& Gui::Calls() {
  SyncPass();
  return State().calls;
}

std::vector<std::string> Gui::ButtonLabels() {
  std::vector<std::string> out;
  for (const GuiDrawCall& c : Calls()) {
    if (c.kind == GuiCallKind::Button) out.push_back(c.text);
  }
  return out;
}

const GuiDrawCall* Gui::Find(GuiCallKind kind, std::string_view text, int nth) {
  for (const GuiDrawCall& c : Calls()) {
    // The counter drops only when kind and text both match, so it counts matches and not calls.
    // The returned pointer lasts until the record changes.
    if (c.kind == kind && c.text == text && nth-- == 0) return &c;
  }
  return nullptr;
}

void Gui::Reset() { State() = GuiState(); }

}  // namespace vorta
