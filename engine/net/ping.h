#pragma once
// Host-name resolution and ICMP echo ("ping") with a time-out, behind one replaceable service.
//
// The default service resolves with getaddrinfo (blocking) and pings over an unprivileged ICMP
// datagram socket on a thread of its own; where the system forbids such sockets
// (net.ipv4.ping_group_range) the ping finishes at once as failed. Tests install a fake.
// Main thread for Install/Current; a Ping may be polled from any thread.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorta::net {

// One echo request in flight.
class Ping {
 public:
  virtual ~Ping() = default;
  // True once an answer came, or the attempt failed or gave up.
  virtual bool IsDone() const = 0;
  // Round-trip time in milliseconds once answered; -1 while waiting or after a failure.
  virtual int TimeMs() const = 0;
};

class PingService {
 public:
  virtual ~PingService() = default;
  // The addresses of a host name as text (IPv4 dotted or IPv6); nullopt when it does not
  // resolve.
  virtual std::optional<std::vector<std::string>> Resolve(const std::string& hostName) = 0;
  // Sends one echo request to an address; the attempt gives up after timeoutMs.
  virtual std::shared_ptr<Ping> Start(const std::string& address, int timeoutMs) = 0;

  // The installed service; the system one unless a test installed another.
  static PingService& Current();
  // Null puts the system service back.
  static void Install(std::unique_ptr<PingService> service);
};

}  // namespace vorta::net
