#pragma once
// The device's own IPv4 address: its host name resolved, first IPv4 address of the entry. The
// lookup is replaceable so tests decide the answer without changing the machine.
#include <functional>
#include <optional>
#include <string>

namespace artifact::net {

// Dotted text of the address, or nullopt when the host name has no IPv4 address.
using LocalAddressLookup = std::function<std::optional<std::string>()>;

std::optional<std::string> LookupLocalIPv4();
// Replaces the lookup; null restores the system's (gethostname, then getaddrinfo for IPv4).
// Main thread only.
void SetLocalAddressLookup(LocalAddressLookup lookup);

}  // namespace artifact::net
