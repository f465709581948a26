/*
 * Gives the device's IPv4 address as dotted text, from a replacement lookup when one is set and
 * otherwise by resolving the host name.
 */
#include "net/local_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <utility>

namespace artifact::net {

namespace {

std::optional<std::string> SystemLocalIPv4() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte of the zeroed buffer is held back, so the name stays terminated even if it is
  // cut short.
  if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // Stops at the first address that converts to text; entries that do not are passed over.
  for (const addrinfo* a = found; a != nullptr && !out; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) out = text;
  }
  freeaddrinfo(found);
  return out;
}

LocalAddressLookup& Current() {
  // Built on first use, so it is ready whichever static initialiser asks first.
  static LocalAddressLookup lookup;
  return lookup;
}

}  // namespace

std::optional<std::string> LookupLocalIPv4() {
  const LocalAddressLookup& lookup = Current();
  return lookup ? lookup() : SystemLocalIPv4();
}

void SetLocalAddressLookup(LocalAddressLookup lookup) { Current() = std::move(lookup); }

}  // namespace artifact::net
