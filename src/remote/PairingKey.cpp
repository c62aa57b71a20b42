/*
 * Makes pairing keys from kPairingKeyBytes of system randomness, written in the URL-safe base64
 * alphabet without padding, and checks text against that shape or against a stored key. On Linux
 * the bytes come from getrandom, falling back to /dev/urandom; elsewhere from arc4random_buf. An
 * empty key signals that no randomness was available.
 */
#include "remote/PairingKey.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
 #include <sys/random.h>
#else
 #include <stdlib.h> // arc4random_buf
#endif

namespace qvr::remote
{
namespace
{
bool fromDevice (std::uint8_t* out, std::size_t size)
{
    const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t got = 0;
    while (got < size)
    {
        const auto n = ::read (fd, out + got, size - got);
        // EINTR retries; end of file or any other error stops, and the short count makes the
        // result false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (std::size_t) n;
    }
    ::close (fd);
    return got == size;
}

bool randomBytes (std::uint8_t* out, std::size_t size)
{
#if defined(__linux__)
    std::size_t got = 0;
    while (got < size)
    {
        const auto n = ::getrandom (out + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The fallback refills the whole buffer, overwriting whatever getrandom already gave.
        if (n <= 0)
            return fromDevice (out, size); // a kernel without getrandom()
        got += (std::size_t) n;
    }
    return true;
#else
    ::arc4random_buf (out, size); // cannot fail on macOS and the BSDs
    return true;
#endif
}
} // namespace

std::string makePairingKey()
{
    std::array<std::uint8_t, kPairingKeyBytes> bytes {};
    if (! randomBytes (bytes.data(), bytes.size()))
        return {};

    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string key;
    std::uint32_t bits = 0;
    int held = 0;
    for (const auto b : bytes)
    {
        // held counts the unused low bits; each full 6 emits one character, so 3 bytes give
        // exactly 4 characters.
        bits = (bits << 8) | b;
        held += 8;
        while (held >= 6)
        {
            held -= 6;
            key += kAlphabet[(bits >> held) & 63];
        }
    }
    // Leftover bits are zero-padded on the right: for example, 16 bytes give 21 full characters
    // plus 2 bits, so 22 in all.
    if (held > 0)
        key += kAlphabet[(bits << (6 - held)) & 63];
    return key;
}

bool looksLikePairingKey (std::string_view text)
{
    // (n * 8 + 5) / 6 rounds n * 8 / 6 up, the same length makePairingKey produces.
    if (text.size() != (kPairingKeyBytes * 8 + 5) / 6)
        return false;
    for (const char c : text)
        if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

bool pairingKeyMatches (std::string_view expected, std::string_view given)
{
    // An empty expected key never matches, so an unset key accepts nothing. The loop ORs every
    // byte difference without stopping early.
    if (expected.empty() || given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= (unsigned char) (expected[i] ^ given[i]);
    return difference == 0;
}
} // namespace qvr::remote
