#pragma once
// The engine's error kinds, all in one place. Each is a distinct class so callers (and tests)
// can tell them apart; the message is the text the raising code gives, which may be empty.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

// Any failure of a stream operation (closed stream, failed system call, bad argument).
class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& what) : std::runtime_error(what) {}
};

// A fixed-width or length-prefixed read found fewer bytes than it needs.
class EndOfStreamError : public IoError {
 public:
  EndOfStreamError() : IoError("Unable to read beyond the end of the stream.") {}
  explicit EndOfStreamError(const std::string& what) : IoError(what) {}
};

// The bytes do not form a valid value (a 7-bit integer of too many bytes, a negative length).
class InvalidDataError : public IoError {
 public:
  explicit InvalidDataError(const std::string& what) : IoError(what) {}
};

// Raised when a dead or empty object handle is dereferenced.
class DeadObjectError : public std::logic_error {
 public:
  explicit DeadObjectError(std::string_view type_name)
      : std::logic_error("use of a destroyed or empty " + std::string(type_name) + " handle") {}
};

}  // namespace vorta

namespace vorta::lua {

// A Lua error seen from the host: the Lua message and the traceback (what() holds both).
class LuaError : public std::runtime_error {
 public:
  LuaError(std::string message, std::string traceback)
      : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
        message_(std::move(message)),
        traceback_(std::move(traceback)) {}
  const std::string& message() const { return message_; }
  const std::string& traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

}  // namespace vorta::lua
