/*
 * Turns host names into address text and measures the round trip of a single ICMP echo. Current
 * hands out the installed service or, with none installed, a static system one. The system
 * service's Start returns a shared ping object at once and leaves the blocking socket work to a
 * detached thread, which stores the outcome in two atomics for the caller to poll. Resolve has no
 * such thread and blocks its caller until getaddrinfo returns.
 */
#include "engine/net/ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace vorta::net {
namespace {

class SystemPing : public Ping {
 public:
  bool IsDone() const override { return done_.load(std::memory_order_acquire); }
  int TimeMs() const override { return time_ms_.load(std::memory_order_acquire); }

  // The time is stored before the flag, so a reader that sees IsDone return true also sees the
  // final time. With the stores swapped it could still read -1 for an answered ping.
  void Finish(int time_ms) {
    time_ms_.store(time_ms, std::memory_order_release);
    done_.store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> time_ms_{-1};
};

// One echo over an ICMP datagram socket (IPv4 only); the round trip in ms, or -1.
int EchoOnce(const std::string& address, int timeout_ms) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (fd < 0) return -1;
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.sequence = htons(1);
  const auto started = std::chrono::steady_clock::now();
  int result = -1;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
      static_cast<ssize_t>(sizeof request)) {
    for (;;) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
      // Anything but an echo reply sends the loop round again with just the time left: at 300 of
      // 1000 ms, poll waits 700. A zero or negative limit ends here, so poll never gets a negative
      // wait, which would block without limit.
      if (spent >= timeout_ms) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeout_ms - spent)) <= 0) break;
      icmphdr reply{};
      if (recv(fd, &reply, sizeof reply, 0) >= static_cast<ssize_t>(sizeof reply) &&
          reply.type == ICMP_ECHOREPLY) {
        result = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
        break;
      }
    }
  }
  close(fd);
  return result;
}

class SystemPingService : public PingService {
 public:
  std::optional<std::vector<std::string>> Resolve(const std::string& hostName) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    std::vector<std::string> addresses;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* where =
          a->ai_family == AF_INET
              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
      if (inet_ntop(a->ai_family, where, text, sizeof text) != nullptr) {
        addresses.emplace_back(text);
      }
    }
    freeaddrinfo(found);
    return addresses;
  }

  std::shared_ptr<Ping> Start(const std::string& address, int timeoutMs) override {
    auto ping = std::make_shared<SystemPing>();
    // The thread holds its own reference to the ping and a copy of the address, so the caller may
    // drop both while the echo runs.
    std::thread([ping, address, timeoutMs] {
      ping->Finish(EchoOnce(address, timeoutMs));
    }).detach();
    return ping;
  }
};

std::unique_ptr<PingService>& Installed() {
  static std::unique_ptr<PingService> service;
  return service;
}

}  // namespace

PingService& PingService::Current() {
  static SystemPingService system;
  PingService* installed = Installed().get();
  return installed != nullptr ? *installed : system;
}

// Replacing a service destroys the one installed before, so a reference obtained from Current must
// not be kept across this call.
void PingService::Install(std::unique_ptr<PingService> service) {
  Installed() = std::move(service);
}

}  // namespace vorta::net
