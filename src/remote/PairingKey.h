#pragma once

#include <string>
#include <string_view>

// The secret that pairs a phone with one instance: drawn when the server
// starts, carried to the phone in the QR code's address fragment, and sent
// back by the page on every control request.
namespace qvr::remote
{
// Random bytes in a key; 128 bits, more than anyone can guess over a network.
constexpr std::size_t kPairingKeyBytes = 16;

// A fresh key from the operating system's generator, as unpadded base64url
// (22 characters, safe in a URL fragment and a header). Empty when the
// generator cannot be read: then no key matches, and only loopback clients
// can change anything. Any thread.
std::string makePairingKey();

// Whether `given` is `expected`, in time that depends only on the lengths:
// a client learns nothing about the key from how fast it is refused. An empty
// `expected` matches nothing. Any thread.
bool pairingKeyMatches (std::string_view expected, std::string_view given);

// Whether `text` has the shape of a key makePairingKey() draws: its length,
// in the base64url alphabet. Text from elsewhere (the registry) that does not
// is no key of ours. Any thread.
bool looksLikePairingKey (std::string_view text);
} // namespace qvr::remote
