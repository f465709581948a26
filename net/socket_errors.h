#pragma once
// Socket error codes as the scripts see them: the Windows Sockets numbering (10061 for a
// refused connection, 10060 for a time-out, ...), with -1 for an unspecified error. The table
// maps the system's errors into it and gives each code its name for the log.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace artifact::net {

inline constexpr int32_t kSocketError = -1;  // SocketError: unspecified
inline constexpr int32_t kTimedOut = 10060;  // TimedOut

// The code of a system or Asio error; kSocketError when the table has none, 0 for no error.
int32_t SocketErrorCode(const std::error_code& error);
// "ConnectionRefused", "TimedOut", ... and "SocketError" for -1; empty for a code the table
// lacks.
std::string_view SocketErrorName(int32_t code);

// A host name that does not resolve to an address (raised by AsyncClientSocket::Connect).
class HostResolveError : public std::runtime_error {
 public:
  explicit HostResolveError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace artifact::net
