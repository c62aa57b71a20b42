#include "remote/ControlAccess.h"

#include "remote/PairingKey.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace qvr::remote
{
namespace
{
bool allDigits (std::string_view s, std::size_t maxDigits)
{
    // The digit cap keeps the later stoi within an int; empty text fails.
    if (s.empty() || s.size() > maxDigits)
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Canonical dotted decimal only ("127.1" or "0x7f.0.0.1" are names to us;
// browsers never send them, they rewrite such hosts to the canonical form).
bool isIPv4 (std::string_view s)
{
    for (int part = 0; part < 4; ++part)
    {
        // The first three parts end at a dot, and the last runs to the end.
        const auto dot = part < 3 ? s.find ('.') : s.size();
        if (dot == std::string_view::npos)
            return false;
        const auto digits = s.substr (0, dot);
        // Refuses leading zeros and values above 255: "01" fails, "0" passes and "256" fails.
        if (! allDigits (digits, 3) || (digits.size() > 1 && digits[0] == '0') || std::stoi (std::string (digits)) > 255)
            return false;
        // The min keeps the last part from stepping past the end; "1.2.3." then fails on the empty
        // fourth part.
        s.remove_prefix (std::min (s.size(), dot + 1));
        if (part < 3 && s.empty())
            return false;
    }
    return s.empty();
}

bool isBracketedIPv6 (std::string_view s)
{
    // "[::]" is the shortest accepted form. Only hex digits, colons and dots may stand inside, and
    // at least one colon is needed.
    if (s.size() < 4 || s.front() != '[' || s.back() != ']')
        return false;
    for (const char c : s.substr (1, s.size() - 2))
        if (! (std::isxdigit ((unsigned char) c) || c == ':' || c == '.'))
            return false;
    return s.find (':') != std::string_view::npos;
}

// The host without its ":port"; nothing when the port is not a port number.
std::optional<std::string_view> withoutPort (std::string_view host)
{
    // After the last colon, unless that colon is inside an IPv6 literal.
    if (const auto colon = host.rfind (':'); colon != std::string_view::npos && host.find (']', colon) == std::string_view::npos)
    {
        // "localhost:8080" gives "localhost" and "[::1]:80" gives "[::1]". "[::1]" keeps its
        // colons, because they come before ']'. "host:" or "host:70000" gives nothing.
        const auto portText = host.substr (colon + 1);
        if (! allDigits (portText, 5) || std::stoi (std::string (portText)) > 65535)
            return std::nullopt;
        host = host.substr (0, colon);
    }
    return host;
}

bool keyHeadersMatch (const HeaderBlock& block, std::string_view key)
{
    // Every pairing-key header must match; one mismatch refuses the request, and having none also
    // fails.
    bool matched = false;
    for (const auto& h : block.headers)
        if (equalsIgnoringCase (h.name, kPairingKeyHeader))
        {
            if (! pairingKeyMatches (key, h.value))
                return false;
            matched = true;
        }
    return matched;
}
} // namespace

bool isAddressHost (std::string_view host)
{
    const auto bare = withoutPort (host);
    // Any name other than localhost fails, as does a host with a bad port.
    return bare && (isIPv4 (*bare) || isBracketedIPv6 (*bare) || equalsIgnoringCase (*bare, "localhost"));
}

bool isLoopbackHost (std::string_view host)
{
    const auto bare = withoutPort (host);
    if (! bare)
        return false;
    // For IPv4, any address in 127. counts; for IPv6, only "[::1]".
    return (isIPv4 (*bare) && bare->substr (0, 4) == "127.") || *bare == "[::1]" || equalsIgnoringCase (*bare, "localhost");
}

bool controlAllowed (const HeaderBlock& block, const Pairing& pairing)
{
    // An incomplete header block is always refused.
    if (! block.complete)
        return false;

    const Header* host = nullptr;
    for (const auto& h : block.headers)
        if (equalsIgnoringCase (h.name, "host"))
        {
            // Every Host header must be address-like and equal, ignoring case, to the first one.
            if (! isAddressHost (h.value) || (host != nullptr && ! equalsIgnoringCase (host->value, h.value)))
                return false;
            host = &h;
        }

    for (const auto& h : block.headers)
    {
        // A missing Sec-Fetch-Site passes; a cross-site or same-site value fails.
        if (equalsIgnoringCase (h.name, "sec-fetch-site")
            && ! (equalsIgnoringCase (h.value, "same-origin") || equalsIgnoringCase (h.value, "none")))
            return false;

        if (equalsIgnoringCase (h.name, "origin"))
        {
            constexpr std::string_view scheme = "http://";
            if (host == nullptr || ! equalsIgnoringCase (h.value.substr (0, scheme.size()), scheme)
                || ! equalsIgnoringCase (h.value.substr (std::min (h.value.size(), scheme.size())), host->value))
                return false;
        }
    }

    // A program on this machine that sends no Host at all is no browser (they
    // always send one): it keeps its access as well.
    if (pairing.peerIsLoopback && (host == nullptr || isLoopbackHost (host->value)))
        return true;
    // Any other request, including a loopback peer naming a non-loopback Host, needs the key.
    return keyHeadersMatch (block, pairing.key);
}

bool keyPresented (const HeaderBlock& block, const Pairing& pairing)
{
    // Unlike controlAllowed, this also asks a loopback peer for the key.
    return controlAllowed (block, pairing) && keyHeadersMatch (block, pairing.key);
}
} // namespace qvr::remote
