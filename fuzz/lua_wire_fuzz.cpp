// The Lua modules' decoders over outside bytes: struct.unpack with a format taken from the
// input, and every pb reader. Input: format length (1 byte), format, then the data.
#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "engine/lua/lua_state.h"

namespace {

// Built on the first call and kept for the rest of the process, so later inputs reach the global
// Decode by name without loading the source again. Its pcalls turn a Lua error into a return
// value, so one failing decoder does not stop those after it.
vorta::lua::LuaState& State() {
  static vorta::lua::LuaState* state = [] {
    auto* s = new vorta::lua::LuaState();
    s->DoString(R"(
      local struct, pb = require "struct", require "pb"
      local readers = { pb.readvarint, pb.readsvarint, pb.readfixed32, pb.readfixed64,
                        pb.readfloat, pb.readdouble, pb.readbytes, pb.readkey }
      function Decode(fmt, data)
        pcall(struct.unpack, fmt, data)
        pcall(struct.size, fmt)
        for _, read in ipairs(readers) do
          local pos = 1
          -- Walk the data as a stream of values until a reader fails or stops moving.
          for _ = 1, 64 do
            local ok, a, b, c = pcall(read, data, pos)
            local nxt = c or b
            if not ok or type(nxt) ~= "number" or nxt <= pos then break end
            pos = nxt
          end
        end
      end
    )");
    return s;
  }();
  return *state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The size - 1 below would wrap to a huge length on empty input.
  if (size == 0) return 0;
  // Gives 0 to 31, then cut to what follows: with size 5 and a first byte of 40, 8 becomes 4 and
  // the data is empty.
  std::size_t fmtLen = data[0] % 32;
  if (fmtLen > size - 1) fmtLen = size - 1;
  std::string fmt(reinterpret_cast<const char*>(data + 1), fmtLen);
  std::string bytes(reinterpret_cast<const char*>(data + 1 + fmtLen), size - 1 - fmtLen);
  vorta::lua::LuaState& s = State();
  s.CallFunctionNoResults("Decode", std::vector<vorta::lua::Value>{
                                        vorta::lua::Value(fmt), vorta::lua::Value::Bytes(bytes)});
  // The state outlives this input, so its garbage is collected before the next one.
  s.Collect();
  return 0;
}
