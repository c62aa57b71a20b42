#include "remote/RegistryFile.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <cstdlib>
#include <unistd.h>
#include <unordered_map>

namespace qvr::registry
{
namespace
{
// A single pass over the text that finds where each piece of JSON begins and
// ends; the framework's reader then reads only the small pieces, whose depth
// is already known to be bounded.
class Scanner
{
public:
    explicit Scanner (std::string_view t) : text (t) {}

    bool atEnd()
    {
        skipSpace();
        return at == text.size();
    }

    bool take (char c)
    {
        skipSpace();
        if (at < text.size() && text[at] == c)
        {
            ++at;
            return true;
        }
        return false;
    }

    bool peek (char c)
    {
        skipSpace();
        return at < text.size() && text[at] == c;
    }

    // A quoted string; its text including the quotes, or nothing.
    std::optional<std::string_view> string()
    {
        skipSpace();
        const auto start = at;
        if (at >= text.size() || text[at] != '"')
            return std::nullopt;
        for (++at; at < text.size(); ++at)
        {
            if (text[at] == '\\')
                ++at;
            else if (text[at] == '"')
                return text.substr (start, ++at - start);
            else if ((unsigned char) text[at] < 0x20)
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Any value nested at most `depth` levels; its text, or nothing.
    std::optional<std::string_view> value (int depth)
    {
        skipSpace();
        const auto start = at;
        if (at >= text.size())
            return std::nullopt;
        const char c = text[at];
        if (c == '"')
            return string();
        if (c == '{' || c == '[')
            return container (depth) ? std::optional (text.substr (start, at - start)) : std::nullopt;
        while (at < text.size() && isScalarChar (text[at]))
            ++at;
        return at > start ? std::optional (text.substr (start, at - start)) : std::nullopt;
    }

private:
    static bool isScalarChar (char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
    }

    bool container (int depth)
    {
        if (depth <= 0)
            return false; // deeper than any registry
        const bool object = text[at] == '{';
        const char close = object ? '}' : ']';
        ++at;
        if (take (close))
            return true;
        do
        {
            if (object && ! (string() && take (':')))
                return false;
            if (! value (depth - 1))
                return false;
        } while (take (','));
        return take (close);
    }

    void skipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    }

    std::string_view text;
    std::size_t at = 0;
};

// The framework's JSON reader accumulates integers, and the exponent of a
// number, without an overflow check, so a long run of digits in a damaged or
// hostile file would be undefined behaviour. Our own entries never hold
// numbers that long, nor exponents at all (a double's run out at 3 digits).
bool hasOverlongNumber (std::string_view text)
{
    constexpr int kMaxDigits = 18, kMaxExponentDigits = 4;
    int run = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if ((c == 'e' || c == 'E') && i > 0 && ((text[i - 1] >= '0' && text[i - 1] <= '9') || text[i - 1] == '.'))
        {
            std::size_t j = i + 1;
            if (j < text.size() && (text[j] == '+' || text[j] == '-'))
                ++j;
            std::size_t digits = 0;
            while (j + digits < text.size() && text[j + digits] >= '0' && text[j + digits] <= '9')
                ++digits;
            if (digits > (std::size_t) kMaxExponentDigits)
                return true;
        }
        run = digit ? run + 1 : 0;
        if (run > kMaxDigits)
            return true;
    }
    return false;
}

juce::var read (std::string_view piece)
{
    return juce::JSON::fromString (juce::String::fromUTF8 (piece.data(), (int) piece.size()));
}
} // namespace

Entries parse (std::string_view text)
{
    if (text.size() > kMaxFileBytes || hasOverlongNumber (text)
        || ! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return {};

    Scanner scan (text);
    Entries entries;
    std::unordered_map<std::string, std::size_t> places;
    if (! scan.take ('{'))
        return {};
    if (! scan.take ('}'))
    {
        do
        {
            const auto name = scan.string();
            if (! name || ! scan.take (':'))
                return {};
            const auto value = scan.value (kMaxDepth - 1);
            if (! value)
                return {};
            const auto key = read (*name).toString();
            const auto [place, isNew] = places.emplace (key.toStdString(), entries.size());
            if (isNew)
                entries.push_back ({ key, read (*value) });
            else
                entries[place->second].value = read (*value);
        } while (scan.take (','));
        if (! scan.take ('}'))
            return {};
    }
    return scan.atEnd() ? entries : Entries {};
}

std::string format (const Entries& entries)
{
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (i > 0)
            out += ", ";
        out += juce::JSON::toString (juce::var (entries[i].name), true).toStdString();
        out += ": ";
        out += juce::JSON::toString (entries[i].value, true, 15).toStdString();
    }
    out += "}";
    return out;
}

std::string readFileText (const juce::File& file)
{
    // Non-blocking, so a FIFO at the path cannot hold us at open().
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    std::string text;
    struct stat info
    {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid() && info.st_size >= 0
        && (std::size_t) info.st_size <= kMaxFileBytes)
    {
        // Read at most one byte past the limit: a file that grew since fstat is refused too.
        text.resize (kMaxFileBytes + 1);
        std::size_t got = 0;
        while (got < text.size())
        {
            const auto n = ::read (fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (std::size_t) n;
        }
        text.resize (got > kMaxFileBytes ? 0 : got);
    }
    ::close (fd);
    return text;
}

void writeFileText (const juce::File& file, std::string_view text)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.empty())
        return; // no registry could be had: nothing is recorded
    const auto temporary = path + ".new-" + std::to_string ((long) ::getpid()) + "-"
        + std::to_string ((unsigned long long) std::chrono::steady_clock::now().time_since_epoch().count());
    const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::write (fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (std::size_t) n;
    }
    const bool closed = ::close (fd) == 0;
    if (! closed || done != text.size())
    {
        ::unlink (temporary.c_str());
        return;
    }
    // An empty folder in the file's place gives way, as any file there does.
    if (::rename (temporary.c_str(), path.c_str()) != 0
        && ! (errno == EISDIR && ::rmdir (path.c_str()) == 0 && ::rename (temporary.c_str(), path.c_str()) == 0))
        ::unlink (temporary.c_str());
}

FolderTrust secureFolder (const juce::File& folder)
{
    // Opened, then judged by what was opened: a folder swapped in between
    // a look and a change is never the one changed.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return FolderTrust::untrusted; // missing, not a folder, or a link in its place
    struct stat info
    {};
    auto trust = FolderTrust::untrusted;
    if (::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid())
    {
        if ((info.st_mode & 077) == 0 || ::fchmod (fd, 0700) == 0)
            trust = FolderTrust::trusted;
    }
    ::close (fd);
    return trust;
}

juce::File privateFolder()
{
    static const juce::File folder = [] {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("varnolt-registry-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp makes it 0700, under a name nobody could have guessed.
        return ::mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
    }();
    return folder;
}

FileLock::FileLock (const juce::File& lockFile, int timeoutMs)
{
    fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat info
    {};
    if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
    {
        ::close (fd);
        fd = -1;
    }
    if (fd < 0)
        fd = ::open (lockFile.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return;

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end)
        {
            ::close (fd);
            fd = -1;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

FileLock::~FileLock()
{
    if (fd >= 0)
        ::close (fd); // closing the last descriptor lets the lock go
}
} // namespace qvr::registry
