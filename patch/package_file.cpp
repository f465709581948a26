/*
 * Turns the front of a package file into a list of names with absolute offsets and sizes, checking
 * each number before it is used to allocate, read or advance. ReadPackageHeaderFile opens the file
 * and passes it to ReadPackageHeader, which runs ReadChecked and turns whatever it throws into a
 * logged refusal. Offsets are not stored in the file but summed up from the sizes, so entries have
 * to be read in order from the first.
 */
#include "patch/package_file.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "bundles/settings.h"
#include "engine/io/binary_reader.h"
#include "engine/io/safe_name.h"
#include "engine/text/utf.h"

namespace artifact::patch {
namespace {

using AssetSystem::Settings;

// Thrown by ReadChecked with the reason as text and caught in ReadPackageHeader. It does not
// derive from std::exception, hence the separate catch there.
class Refused {
 public:
  explicit Refused(std::string why) : why(std::move(why)) {}
  std::string why;
};

PackageHeader ReadChecked(vorta::Stream& stream, int32_t expectedCount) {
  const int64_t length = stream.Length();
  stream.SetPosition(0);
  PackageHeader header;
  std::optional<std::string> version = Settings::ReadVersion(stream);
  if (!version) throw Refused("no version block");
  if (*version != Settings::PACKAGE_VERSION) throw Refused("version " + *version);
  header.version = std::move(*version);

  vorta::BinaryReader reader(stream);
  // The fields after the version block sit at a fixed place, so the position is set outright and
  // does not depend on how much ReadVersion consumed.
  reader.Seek(Settings::PACKAGE_VERSION_BUFFER_SIZE, vorta::SeekOrigin::Begin);
  const int64_t data = reader.ReadInt64();
  const int32_t count = reader.ReadInt32();
  if (data < kPackageHeaderStart || data > length) {
    throw Refused("data offset " + std::to_string(data) + " outside the file of " +
                  std::to_string(length) + " bytes");
  }
  if (count < 0 || count > Settings::MAX_PACKAGE_FILE_COUNT) {
    throw Refused("entry count " + std::to_string(count));
  }
  if (expectedCount >= 0 && count != expectedCount) {
    throw Refused("entry count " + std::to_string(count) + " for " + std::to_string(expectedCount) +
                  " bundles");
  }
  header.dataOffset = data;
  // A header takes at least 9 bytes: never more room than the file can describe.
  header.entries.reserve(
      static_cast<size_t>(std::min<int64_t>(count, (data - kPackageHeaderStart) / 9)));
  int64_t offset = data;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t nameLength = reader.Read7BitEncodedInt();
    // Has to precede the string below, which allocates nameLength bytes.
    if (nameLength < 0 || nameLength > kMaxPackageEntryName ||
        nameLength > data - reader.Position()) {
      throw Refused("entry " + std::to_string(i) + " has a name of " + std::to_string(nameLength) +
                    " bytes");
    }
    std::string name(static_cast<size_t>(nameLength), '\0');
    reader.ReadExactly({reinterpret_cast<uint8_t*>(name.data()), name.size()});
    // Repairing the text and adding the extension come before the name check, so what is checked
    // is exactly what gets stored.
    if (!vorta::text::IsValidUtf8(name)) name = vorta::text::SanitizeUtf8(name);
    name += Settings::BUNDLE_EXTENSION;
    if (!vorta::io::IsSafeRelativeName(name)) {
      throw Refused("entry " + std::to_string(i) + " name \"" + name +
                    "\" is not a safe relative name");
    }
    if (data - reader.Position() < 8) {
      throw Refused("the headers run past the data offset");
    }
    const int64_t size = reader.ReadInt64();
    // The offset starts at most at length and grows by no more than what is left, so the
    // subtraction cannot go negative, whereas offset + size could overflow. In a 200-byte file
    // with data at 100, sizes 60 and 40 give offsets 100 and 160; a third entry may then only have
    // size 0.
    if (size < 0 || size > length - offset) {
      throw Refused("entry " + name + " of " + std::to_string(size) + " bytes at " +
                    std::to_string(offset) + " runs past the end of the file");
    }
    header.entries.emplace_back(std::move(name), offset, size);
    offset += size;
  }
  return header;
}

}  // namespace

PackageRead ReadPackageHeader(vorta::Stream& stream, std::string_view packageName,
                              int32_t expectedCount) {
  PackageRead read;
  try {
    // The header is assigned only when the whole read succeeds, so a refusal never exposes a
    // partial entry list.
    read.header = ReadChecked(stream, expectedCount);
    return read;
  } catch (const Refused& refused) {
    read.problem = refused.why;
  } catch (const std::exception& error) {
    read.problem = error.what();
  }
  read.message = eDownloadMessage::UnpackFailed;
  Settings::LogError("Package {0} refused: {1}", packageName, read.problem);
  return read;
}

PackageRead ReadPackageHeaderFile(const std::string& path, std::string_view packageName,
                                  int32_t expectedCount) {
  std::string error;
  std::unique_ptr<vorta::FileStream> file = vorta::FileStream::OpenRead(path, &error);
  if (file) return ReadPackageHeader(*file, packageName, expectedCount);
  PackageRead read;
  read.message = eDownloadMessage::UnpackFailed;
  read.problem = "cannot open " + path + ": " + error;
  Settings::LogError("Package {0} refused: {1}", packageName, read.problem);
  return read;
}

}  // namespace artifact::patch
