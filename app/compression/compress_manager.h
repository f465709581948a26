#pragma once
// eCompress and CompressManager: one compression unit per kind, and the front that forwards
// each call to the unit of the kind the caller names.
//
// Kinds 2..6 select GZip, LZMA, Deflate, BZip2 and Dont; every other value (None, LZ4 and
// anything outside 0..6) selects the LZ4 unit. The main-thread forwarders switch the current
// unit to their kind first; the thread-safe ones look their unit up in the table and leave
// the current unit alone, so workers may call them while the main thread works. Init creates
// every unit on the main thread before any worker asks for one.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "app/compression/compress_base.h"
#include "app/singletons/singleton.h"
#include "engine/tasks/enumerator.h"

enum class eCompress : int32_t {
  None = 0,
  LZ4 = 1,
  GZip = 2,
  LZMA = 3,
  Deflate = 4,
  BZip2 = 5,
  Dont = 6,
};

class CompressManager : public Singleton<CompressManager> {
 public:
  static constexpr eCompress Default = eCompress::Dont;

  // A frame task that ends at its first step, for calls that have no unit.
  class NoActionEnumerator final : public vorta::IEnumerator {
   public:
    bool MoveNext() override { return false; }
    const vorta::Yield& Current() const override;
    vorta::Yield TakeCurrent() override { return {}; }
    void Reset() override {}
  };
  static NoActionEnumerator NoAction;

  CompressManager() = default;

  void Init() override;
  void OnDestoryInst() override;

  // Makes the kind's unit current (creating it when missing); nothing when it already is.
  void CompressSwitch(eCompress kind);
  CompressBase* GetCompressBase() const { return mCompressBase; }
  float GetDecompressProgress() const;
  // True when no unit is current.
  bool CheckCompressBase() const { return mCompressBase == nullptr; }

  // Thread-safe forms: any thread; they never change the current unit.
  int64_t CompressThreadSafe(const std::string& openPath, const std::string& savePath,
                             std::span<uint8_t> buffer, eCompress kind);
  virtual void DecompressThreadSafe(const std::string& openPath, const std::string& savePath,
                                    std::span<uint8_t> buffer, eCompress kind);
  virtual std::optional<std::vector<uint8_t>> DecompressThreadSafe(std::span<const uint8_t> input,
                                                                   std::span<uint8_t> buffer,
                                                                   eCompress kind);

  // Main thread only.
  bool Compress(const std::string& openPath, const std::string& savePath, eCompress kind);
  bool Compress(std::span<const uint8_t> bytes, const std::string& savePath, eCompress kind);
  std::optional<std::vector<uint8_t>> Compress(std::span<const uint8_t> bytes, eCompress kind);
  std::optional<std::vector<uint8_t>> Decompress(std::span<const uint8_t> bytes, eCompress kind);
  vorta::Enumerator Decompress(std::vector<uint8_t> bytes, const std::string& savePath,
                               eCompress kind);
  vorta::Enumerator Decompress(const std::string& openPath, const std::string& savePath,
                               eCompress kind);
  virtual void DecompressWithoutCoroutine(const std::string& openPath, const std::string& savePath,
                                          eCompress kind);
  bool DecompressCheck(std::span<const uint8_t> bytes, const std::string& savePath, eCompress kind);
  // The unit's buffered file-pack reader: a task whose first step switches to the kind and
  // waits for the unit's pack task; it ends at once when there is no unit.
  vorta::Enumerator DataReadAndDeCompress(std::vector<uint8_t> bytes, eCompress kind);
  // The same at once, into the folder prefix; nothing when there is no unit.
  void DataReadAndDeCompressTest(std::span<const uint8_t> bytes, const std::string& folder,
                                 eCompress kind);

  // The table's unit for a kind, without creating it or making it current (null when
  // missing). Any thread once Init has run.
  CompressBase* UnitOf(eCompress kind) const;

  // The unit of one table field, created by default construction when the field is empty.
  template <class T>
  T* GetUnit() {
    auto& field = Field<T>();
    if (!field) field = std::make_unique<T>();
    return field.get();
  }

 private:
  template <class T>
  std::unique_ptr<T>& Field() {
    if constexpr (std::is_same_v<T, LZ4Compress>)
      return mLZ4Compress;
    else if constexpr (std::is_same_v<T, GZipCompress>)
      return mGZipCompress;
    else if constexpr (std::is_same_v<T, LZMACompress>)
      return mLZMACompress;
    else if constexpr (std::is_same_v<T, DeflateCompress>)
      return mDeflateCompress;
    else if constexpr (std::is_same_v<T, BZip2Compress>)
      return mBZip2Compress;
    else {
      static_assert(std::is_same_v<T, DontCompress>, "not a compression unit");
      return mDontCompress;
    }
  }
  // Switches to the kind and returns the current unit.
  CompressBase* Switched(eCompress kind);

  CompressBase* mCompressBase = nullptr;
  std::unique_ptr<LZ4Compress> mLZ4Compress;
  std::unique_ptr<GZipCompress> mGZipCompress;
  std::unique_ptr<LZMACompress> mLZMACompress;
  std::unique_ptr<DeflateCompress> mDeflateCompress;
  std::unique_ptr<BZip2Compress> mBZip2Compress;
  std::unique_ptr<DontCompress> mDontCompress;
  eCompress mNowCompress = eCompress::None;
};
