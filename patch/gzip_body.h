#pragma once
// Inflation of response bodies sent with Content-Encoding "gzip": through the GZip unit's
// reader over the body in memory, in pieces, with a bound on the output, so a small body that
// claims to expand without end stops with an error instead of exhausting memory.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace artifact::patch {

// The inflated body: every gzip member of it in turn. None, with `error` saying why, when the
// body is not gzip data, ends inside a member, holds bytes after its last member that do not
// form one, or inflates to more than `limit` bytes. Main thread (it uses the compression
// manager's GZip unit).
std::optional<std::vector<uint8_t>> InflateGzipBody(std::span<const uint8_t> body, int64_t limit,
                                                    std::string* error = nullptr);

}  // namespace artifact::patch
