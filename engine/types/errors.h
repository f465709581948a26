#pragma once
// The error kinds that run-time type operations and the byte streams built on them raise. Each
// is a distinct class so callers (and tests) can tell them apart; the message is the text the
// raising code gives, which may be empty. (End-of-stream and bad-data errors are the stream
// layer's.)
#include <stdexcept>
#include <string>

namespace vorta {

// A value of one type used where another was required (unboxing, casts between types).
class InvalidCastError : public std::runtime_error {
 public:
  explicit InvalidCastError(const std::string& what = {}) : std::runtime_error(what) {}
};

// A missing object or value where one is required.
class NullReferenceError : public std::runtime_error {
 public:
  explicit NullReferenceError(const std::string& what = {}) : std::runtime_error(what) {}
};

// A bad argument; `param` names the parameter when the raiser knows it.
class ArgumentError : public std::invalid_argument {
 public:
  explicit ArgumentError(const std::string& what = {}, std::string param = {})
      : std::invalid_argument(what), param_(std::move(param)) {}
  const std::string& param() const { return param_; }

 private:
  std::string param_;
};

// An operation not valid in the object's current state.
class InvalidOperationError : public std::logic_error {
 public:
  explicit InvalidOperationError(const std::string& what = {}) : std::logic_error(what) {}
};

// An operation the object never supports (resetting an enumerator, switching a fixed byte
// order).
class NotSupportedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A read or write beyond the bounds of a fixed buffer.
class OverflowError : public std::runtime_error {
 public:
  explicit OverflowError(const std::string& what = {}) : std::runtime_error(what) {}
};

}  // namespace vorta
