/*
 * Counts an operation through its frames by reposting Tick to the main thread, then calls Finish
 * in the last one. Begin stamps the starting frame and posts the first Tick; each posted lambda
 * holds a shared_ptr, so the operation survives even when its starter drops it.
 */
#include "engine/assets/asset_operation.h"

#include <algorithm>
#include <exception>

#include "engine/core/main_thread.h"
#include "engine/core/player.h"
#include "engine/log/engine_log.h"

namespace vorta {

namespace {
int g_frames = 1;

int64_t FrameNow() {
  Player* p = Player::Current();
  return p ? p->FrameCount() : -1;
}
}  // namespace

void AssetOperation::SetFrames(int frames) { g_frames = std::max(frames, 1); }
int AssetOperation::Frames() { return g_frames; }

void AssetOperation::Begin() {
  frames_ = g_frames;
  start_frame_ = FrameNow();
  SetProgress(0.0f);
  auto self = std::static_pointer_cast<AssetOperation>(shared_from_this());
  PostToMainThread([self] { self->Tick(); });
}

void AssetOperation::Tick() {
  if (IsDone()) return;
  auto self = std::static_pointer_cast<AssetOperation>(shared_from_this());
  // Posts made during the starting frame may run in that frame; those ticks do not count.
  const int64_t now = FrameNow();
  // Without a player FrameNow gives -1, and then each tick counts as a frame.
  if (now < 0 || now != start_frame_) ++ticks_;
  if (ticks_ < frames_) {
    SetProgress(
        std::max(Progress(), 0.9f * static_cast<float>(ticks_) / static_cast<float>(frames_)));
    PostToMainThread([self] { self->Tick(); });
    return;
  }
  if (!ReadyToFinish()) {
    SetProgress(0.9f);
    PostToMainThread([self] { self->Tick(); });
    return;
  }
  // Stays true when Finish throws, so a failed operation still completes and nobody waits on it
  // forever.
  bool complete = true;
  try {
    complete = Finish();
  } catch (const std::exception& e) {
    EngineLog::Exception(e);
  }
  if (complete) Complete();
}

}  // namespace vorta
