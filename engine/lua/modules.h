// The native modules offered through package.preload: lpeg, cjson, "cjson.safe" (Debian's
// static libraries), and our own pb and struct.
//
// struct: binary packing over format strings.
//   struct.pack(fmt, ...) -> string;  struct.unpack(fmt, s [, pos]) -> values..., next pos;
//   struct.size(fmt) -> bytes.
//   Format letters: '<' little-endian, '>' big-endian, '=' native (little); 'b'/'B' 8-bit,
//   'h'/'H' 16-bit, 'i[n]'/'I[n]' n-byte (1..8, default 4), 'l'/'L' and 'T' 8-bit...64-bit
//   (8 bytes), signed lower case and unsigned upper case; 'f' float, 'd' double; 's' text
//   ending in NUL; 'c[n]' n bytes of text (pack pads with NUL; c0 packs the whole text and
//   unpacks as many bytes as the value unpacked just before); 'x' one zero byte; spaces are
//   ignored. There is no alignment option. Integers read as numbers; 8-byte values beyond
//   2^53 read as boxed Int64/UInt64. size() rejects 's' and 'c0'.
//
// pb: the protobuf wire format, piece by piece. Encoders return byte strings; decoders take
//   (s [, pos]) with a 1-based pos and return value, next pos; they raise an error on
//   truncated or malformed input.
//   pb.varint(n), pb.svarint(n) (zigzag), pb.fixed32(n), pb.fixed64(n), pb.float(x),
//   pb.double(x), pb.bytes(s) (length-prefixed), pb.key(field, wiretype);
//   pb.readvarint, pb.readsvarint, pb.readfixed32, pb.readfixed64, pb.readfloat,
//   pb.readdouble, pb.readbytes, pb.readkey (-> field, wiretype, next pos).
//   Numbers may be plain or boxed 64-bit integers; 64-bit results beyond 2^53 come back boxed
//   (UInt64 for varint and fixed64, Int64 for svarint).
#pragma once

struct lua_State;

namespace vorta::lua {

// Fills package.preload of the state; expects the package table on top of the stack.
void OpenPreloadModules(lua_State* L);

int OpenStruct(lua_State* L);
int OpenPb(lua_State* L);

}  // namespace vorta::lua
