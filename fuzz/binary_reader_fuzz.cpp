// Fuzzes the binary reader's length-prefixed and variable-length reads. The first byte gives the
// length of an op program, the program bytes choose the reads, the rest is the stream. Every read
// must either succeed within the stream's bounds or raise IoError; a value read back through the
// writer must come out the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckStringRoundTrip(const std::string& text) {
  vorta::MemoryStream stream;
  vorta::BinaryWriter writer(stream);
  writer.WriteString(text);
  stream.Seek(0, vorta::SeekOrigin::Begin);
  vorta::BinaryReader reader(stream);
  Check(reader.ReadString() == text);
  Check(stream.Remaining() == 0);
}

void CheckIntRoundTrip(int64_t value, bool wide) {
  vorta::MemoryStream stream;
  vorta::BinaryWriter writer(stream);
  vorta::BinaryReader reader(stream);
  if (wide) {
    writer.Write7BitEncodedInt64(value);
    stream.Seek(0, vorta::SeekOrigin::Begin);
    Check(reader.Read7BitEncodedInt64() == value);
  } else {
    writer.Write7BitEncodedInt(static_cast<int32_t>(value));
    stream.Seek(0, vorta::SeekOrigin::Begin);
    Check(reader.Read7BitEncodedInt() == static_cast<int32_t>(value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t program_size = std::min<size_t>(data[0] % 17, size - 1);
  const std::span<const uint8_t> program(data + 1, program_size);
  const std::span<const uint8_t> payload(data + 1 + program_size, size - 1 - program_size);

  vorta::MemoryStream stream(payload);
  vorta::BinaryReader reader(stream);
  const int64_t length = stream.Length();
  for (size_t step = 0; step < 256 && stream.Position() < length; ++step) {
    const uint8_t op = program.empty() ? 0 : program[step % program.size()];
    const int64_t before = stream.Position();
    try {
      switch (op % 6) {
        case 0: {
          const std::string text = reader.ReadString();
          // U+FFFD (3 bytes) replaces at least one invalid byte.
          Check(static_cast<int64_t>(text.size()) <= 3 * (stream.Position() - before));
          CheckStringRoundTrip(text);
          break;
        }
        case 1: CheckIntRoundTrip(reader.Read7BitEncodedInt(), false); break;
        case 2: CheckIntRoundTrip(reader.Read7BitEncodedInt64(), true); break;
        case 3: {
          const char16_t c = reader.ReadChar();
          Check(stream.Position() - before >= 1 && stream.Position() - before <= 3);
          Check(c < 0xD800 || c > 0xDFFF);
          break;
        }
        case 4: {
          const size_t want = static_cast<size_t>(op >> 3) * 97;
          const auto bytes = reader.ReadBytes(want);
          Check(bytes.size() <= want &&
                static_cast<int64_t>(bytes.size()) == stream.Position() - before);
          break;
        }
        default: reader.ReadInt32(); break;
      }
    } catch (const vorta::EndOfStreamError&) {
      break;
    } catch (const vorta::IoError&) {
      // Malformed data: refused, and the reader stays usable for the next read.
    }
    Check(stream.Position() <= length);
    if (stream.Position() == before) break;  // no progress
  }
  return 0;
}
