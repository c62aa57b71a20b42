// The tests that need clients on another machine: they run in a network of
// their own (a fresh network namespace, made when the process starts as
// root), where the loopback interface also carries 10.77.0.0/16. The server
// listens there as on a LAN, and clients bind to any 10.77.x.y: addresses
// that are not loopback ones, so the server treats them as other machines.
// Nothing here can reach any network outside the namespace.
#include "LanSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
bool setAddress (int fd, const char* name, unsigned long request, const char* address)
{
    ifreq r {};
    std::strncpy (r.ifr_name, name, IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*> (&r.ifr_addr);
    in->sin_family = AF_INET;
    return ::inet_pton (AF_INET, address, &in->sin_addr) == 1 && ::ioctl (fd, request, &r) == 0;
}

// Called before any thread exists, so every thread of the process lives in
// the new namespace.
bool enterPrivateLan()
{
    if (::geteuid() != 0 || ::unshare (CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq lo {};
    std::strncpy (lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl (fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags = (short) (lo.ifr_flags | IFF_UP | IFF_RUNNING);
    // On the loopback interface, the whole prefix of an address is local.
    ok = ok && ::ioctl (fd, SIOCSIFFLAGS, &lo) == 0 && setAddress (fd, "lo:1", SIOCSIFADDR, lan_test::kServerAddress)
        && setAddress (fd, "lo:1", SIOCSIFNETMASK, "255.255.0.0");
    ::close (fd);
    // Send buffers as small as a busy Wi-Fi leaves them: an answer larger
    // than a few KiB waits on its client, as it does on a real LAN, instead
    // of vanishing into the loopback's large buffers. This namespace only.
    if (FILE* f = std::fopen ("/proc/sys/net/ipv4/tcp_wmem", "we"))
    {
        ok = std::fputs ("4096 4096 4096\n", f) >= 0 && ok;
        ok = std::fclose (f) == 0 && ok;
    }
    return ok;
}
} // namespace

bool lan_test::available = false;

int main (int argc, char** argv)
{
    lan_test::available = enterPrivateLan();
    ::testing::InitGoogleTest (&argc, argv);

    char templ[] = "/tmp/varnolt-lan-home-XXXXXX";
    if (const char* home = mkdtemp (templ))
        setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::File (templ).deleteRecursively();
    return result;
}
