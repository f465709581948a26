/*
 * One constant table, scanned from the top, serves both directions: ECONNREFUSED becomes 10061,
 * and 10061 becomes "ConnectionRefused".
 */
#include "net/socket_errors.h"

#include <asio/error.hpp>
#include <cerrno>

namespace artifact::net {
namespace {

class Row {
 public:
  constexpr Row(int e, int32_t c, std::string_view n) : errno_value(e), code(c), name(n) {}
  int errno_value;
  int32_t code;
  std::string_view name;
};

// EWOULDBLOCK equals EAGAIN here; EPIPE and ESHUTDOWN both mean a shut-down socket.
constexpr Row kRows[] = {
    {ECONNREFUSED, 10061, "ConnectionRefused"},
    {ETIMEDOUT, 10060, "TimedOut"},
    {ECONNRESET, 10054, "ConnectionReset"},
    {ECONNABORTED, 10053, "ConnectionAborted"},
    {ENETUNREACH, 10051, "NetworkUnreachable"},
    {EHOSTUNREACH, 10065, "HostUnreachable"},
    {ENOTCONN, 10057, "NotConnected"},
    {EADDRNOTAVAIL, 10049, "AddressNotAvailable"},
    {EACCES, 10013, "AccessDenied"},
    {EINVAL, 10022, "InvalidArgument"},
    {EAFNOSUPPORT, 10047, "AddressFamilyNotSupported"},
    {ENOBUFS, 10055, "NoBufferSpaceAvailable"},
    {EISCONN, 10056, "IsConnected"},
    {EINPROGRESS, 10036, "InProgress"},
    {EWOULDBLOCK, 10035, "WouldBlock"},
    {EPIPE, 10058, "Shutdown"},
    {ESHUTDOWN, 10058, "Shutdown"},
};

}  // namespace

int32_t SocketErrorCode(const std::error_code& error) {
  if (!error) return 0;
  const auto& cat = error.category();
  // An error number has meaning only within its category. A resolver error from another Asio
  // category could share a number with a row, so it skips the table and gives kSocketError.
  if (cat == asio::error::get_system_category() || cat == std::generic_category() ||
      cat == std::system_category()) {
    for (const Row& row : kRows) {
      if (row.errno_value == error.value()) return row.code;
    }
  }
  return kSocketError;
}

std::string_view SocketErrorName(int32_t code) {
  // -1 has no row, so it is answered before the scan.
  if (code == kSocketError) return "SocketError";
  for (const Row& row : kRows) {
    // 10058 stands in two rows with the same name, so stopping at the first loses nothing.
    if (row.code == code) return row.name;
  }
  // Code 0, the result for no error, also ends here.
  return {};
}

}  // namespace artifact::net
