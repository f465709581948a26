/*
 * Moves bytes between a wrapped stream and a push codec, in both directions, and adds two adaptors
 * for borrowed memory and borrowed streams. Writing and closing push input through the codec into
 * a buffer and on to the output; reading pulls input into a buffer and decodes straight into the
 * caller's memory. A codec call that neither consumes nor produces is an error wherever it would
 * otherwise loop forever.
 */
#include "app/compression/codec_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace artifact::compression {

namespace {
constexpr size_t kCodecBuffer = 64 * 1024;
}  // namespace

void OneWayStream::NotSeekable() { throw vorta::IoError("The stream does not support seeking."); }

void OneWayStream::Unsupported(const char* what) {
  throw vorta::IoError(std::string("The stream does not support this operation: ") + what + ".");
}

void OneWayStream::CheckOpen() const {
  if (closed_) throw vorta::IoError("Cannot access a closed stream.");
}

// ---- CodecWriter ----

CodecWriter::CodecWriter(std::unique_ptr<vorta::Stream> output, std::unique_ptr<Codec> codec)
    : output_(std::move(output)), codec_(std::move(codec)), out_(kCodecBuffer) {}

void CodecWriter::Write(const uint8_t* buffer, size_t count) {
  CheckOpen();
  std::span<const uint8_t> in(buffer, count);
  while (!in.empty()) {
    const auto r = codec_->Process(in, out_, false);
    if (r.produced > 0) output_->Write(out_.data(), r.produced);
    if (r.consumed == 0 && r.produced == 0) throw vorta::IoError("The encoder made no progress.");
    in = in.subspan(r.consumed);
    position_ += static_cast<int64_t>(r.consumed);
  }
}

void CodecWriter::Flush() {
  CheckOpen();
  output_->Flush();
}

void CodecWriter::Close() {
  if (closed_) return;
  closed_ = true;  // a failure below leaves the stream closed, not half-finished twice
  // Finishing can yield more than one buffer of output, so the codec is called with empty input
  // until it reports its end.
  for (;;) {
    const auto r = codec_->Process({}, out_, true);
    if (r.produced > 0) output_->Write(out_.data(), r.produced);
    if (r.ended) break;
    if (r.produced == 0) throw vorta::IoError("The encoder did not finish.");
  }
  output_->Close();
}

// ---- CodecReader ----

CodecReader::CodecReader(std::unique_ptr<vorta::Stream> input, std::unique_ptr<Codec> codec)
    : input_(std::move(input)), codec_(std::move(codec)), in_(kCodecBuffer) {}

size_t CodecReader::Read(uint8_t* buffer, size_t count) {
  CheckOpen();
  size_t total = 0;
  while (total < count && !ended_) {
    // Refill only when the codec has used up the buffer; leftover bytes stay for the next round or
    // the next Read.
    if (in_pos_ == in_len_ && !input_ended_) {
      in_pos_ = 0;
      in_len_ = input_->Read(in_.data(), in_.size());
      input_ended_ = in_len_ == 0;
    }
    const std::span<const uint8_t> in(in_.data() + in_pos_, in_len_ - in_pos_);
    const auto r = codec_->Process(in, {buffer + total, count - total}, input_ended_);
    in_pos_ += r.consumed;
    total += r.produced;
    ended_ = r.ended;
    // No progress on empty input is not an error yet: the next round fetches more, or finds the
    // end and calls the codec with finish set.
    if (r.consumed == 0 && r.produced == 0 && !ended_) {
      if (input_ended_) throw vorta::EndOfStreamError("The compressed data ends early.");
      if (!in.empty()) throw vorta::InvalidDataError("The decoder made no progress.");
    }
  }
  position_ += static_cast<int64_t>(total);
  return total;
}

void CodecReader::Close() {
  if (closed_) return;
  closed_ = true;
  input_->Close();
}

// ---- adaptors ----

size_t ByteSource::Read(uint8_t* buffer, size_t count) {
  CheckOpen();
  const size_t at = static_cast<size_t>(position_);
  // position_ stays within the size, so the subtraction cannot wrap; at the end n is 0.
  const size_t n = std::min(count, bytes_.size() - at);
  if (n > 0) std::memcpy(buffer, bytes_.data() + at, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

void BorrowedStream::Close() {
  if (closed_) return;
  closed_ = true;
  inner_.Flush();
}

}  // namespace artifact::compression
