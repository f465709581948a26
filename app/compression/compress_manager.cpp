/*
 * Routes each compression call to one of six units, picked by the kind passed in. The main-thread
 * calls go through Switched, which also makes the picked unit current, while the thread-safe calls
 * go through UnitOf, which only reads the table. Init has to run before the thread-safe calls,
 * because UnitOf returns null for a unit that has not been created. The current unit is kept
 * between calls, and GetDecompressProgress reports on that one.
 */
#include "app/compression/compress_manager.h"

// One instance serves the calls that find no unit; it holds no state, so several borrowed tasks
// can step it without affecting each other.
CompressManager::NoActionEnumerator CompressManager::NoAction;

const vorta::Yield& CompressManager::NoActionEnumerator::Current() const {
  static const vorta::Yield nothing;
  return nothing;
}

void CompressManager::Init() {
  GetUnit<LZ4Compress>();
  GetUnit<GZipCompress>();
  GetUnit<LZMACompress>();
  GetUnit<DeflateCompress>();
  GetUnit<BZip2Compress>();
  GetUnit<DontCompress>();
  // Leaves a real unit current, so a later call with None no longer matches mNowCompress and
  // reaches the LZ4 unit.
  CompressSwitch(eCompress::Dont);
}

void CompressManager::OnDestoryInst() {
  // mCompressBase only borrows from the table, so it is disposed and nulled before the resets
  // below can destroy the unit it points to.
  if (mCompressBase) mCompressBase->Dispose();
  mCompressBase = nullptr;
  mLZ4Compress.reset();
  mGZipCompress.reset();
  mNowCompress = eCompress::None;
}

void CompressManager::CompressSwitch(eCompress kind) {
  // Compares kinds, not units: going from None to LZ4 runs the switch again and finds the same
  // unit. Before the first switch None matches here, and mCompressBase stays null.
  if (kind == mNowCompress) return;
  switch (kind) {
    case eCompress::GZip: mCompressBase = GetUnit<GZipCompress>(); break;
    case eCompress::LZMA: mCompressBase = GetUnit<LZMACompress>(); break;
    case eCompress::Deflate: mCompressBase = GetUnit<DeflateCompress>(); break;
    case eCompress::BZip2: mCompressBase = GetUnit<BZip2Compress>(); break;
    case eCompress::Dont: mCompressBase = GetUnit<DontCompress>(); break;
    default: mCompressBase = GetUnit<LZ4Compress>(); break;
  }
  // Set last, so if creating a unit throws, the old kind and the old unit still belong together.
  mNowCompress = kind;
}

// Must map kinds exactly as CompressSwitch does, or the thread-safe and main-thread calls would
// use different formats for one kind.
CompressBase* CompressManager::UnitOf(eCompress kind) const {
  switch (kind) {
    case eCompress::GZip: return mGZipCompress.get();
    case eCompress::LZMA: return mLZMACompress.get();
    case eCompress::Deflate: return mDeflateCompress.get();
    case eCompress::BZip2: return mBZip2Compress.get();
    case eCompress::Dont: return mDontCompress.get();
    default: return mLZ4Compress.get();
  }
}

CompressBase* CompressManager::Switched(eCompress kind) {
  CompressSwitch(kind);
  return mCompressBase;
}

float CompressManager::GetDecompressProgress() const {
  return mCompressBase ? mCompressBase->GetDecompressProgress() : 0.0f;
}

int64_t CompressManager::CompressThreadSafe(const std::string& openPath,
                                            const std::string& savePath, std::span<uint8_t> buffer,
                                            eCompress kind) {
  auto* unit = UnitOf(kind);
  // A missing unit gives the same -1 as a failed compression.
  return unit ? unit->CompressThreadSafe(openPath, savePath, buffer) : -1;
}

void CompressManager::DecompressThreadSafe(const std::string& openPath, const std::string& savePath,
                                           std::span<uint8_t> buffer, eCompress kind) {
  // With no unit this returns without raising and savePath is not written.
  if (auto* unit = UnitOf(kind)) unit->DecompressThreadSafe(openPath, savePath, buffer);
}

std::optional<std::vector<uint8_t>> CompressManager::DecompressThreadSafe(
    std::span<const uint8_t> input, std::span<uint8_t> buffer, eCompress kind) {
  auto* unit = UnitOf(kind);
  if (!unit) return std::nullopt;
  return unit->DecompressThreadSafe(input, buffer);
}

bool CompressManager::Compress(const std::string& openPath, const std::string& savePath,
                               eCompress kind) {
  auto* unit = Switched(kind);
  return unit && unit->Compress(openPath, savePath);
}

bool CompressManager::Compress(std::span<const uint8_t> bytes, const std::string& savePath,
                               eCompress kind) {
  auto* unit = Switched(kind);
  return unit && unit->Compress(bytes, savePath);
}

std::optional<std::vector<uint8_t>> CompressManager::Compress(std::span<const uint8_t> bytes,
                                                              eCompress kind) {
  auto* unit = Switched(kind);
  if (!unit) return std::nullopt;
  return unit->Compress(bytes);
}

std::optional<std::vector<uint8_t>> CompressManager::Decompress(std::span<const uint8_t> bytes,
                                                                eCompress kind) {
  auto* unit = Switched(kind);
  if (!unit) return std::nullopt;
  return unit->Decompress(bytes);
}

vorta::Enumerator CompressManager::Decompress(std::vector<uint8_t> bytes,
                                              const std::string& savePath, eCompress kind) {
  // The unit is picked when the call is made, not at the task's first step.
  auto* unit = Switched(kind);
  if (!unit) return vorta::Enumerator::Borrow(NoAction);
  return unit->Decompress(std::move(bytes), savePath);
}

vorta::Enumerator CompressManager::Decompress(const std::string& openPath,
                                              const std::string& savePath, eCompress kind) {
  auto* unit = Switched(kind);
  if (!unit) return vorta::Enumerator::Borrow(NoAction);
  return unit->Decompress(openPath, savePath);
}

void CompressManager::DecompressWithoutCoroutine(const std::string& openPath,
                                                 const std::string& savePath, eCompress kind) {
  if (auto* unit = Switched(kind)) unit->DecompressWithoutCoroutine(openPath, savePath);
}

bool CompressManager::DecompressCheck(std::span<const uint8_t> bytes, const std::string& savePath,
                                      eCompress kind) {
  auto* unit = Switched(kind);
  return unit && unit->DecompressCheck(bytes, savePath);
}
