// Serves the remote page from a real processor for the browser tests.
// Prints "port N key K" (K the pairing key) once listening, then takes
// commands on stdin, one a line:
//   audio 0|1            stop or resume feeding the demo program
//   set <name> <value>   store a published value (audio should be off)
//   from <seconds>       reset the statistics, play the program from its start
//                        up to <seconds> at once, then go on at real-time pace
//   track <name>         the host names the track (the rest of the line;
//                        "\xNN" writes byte NN), told from this command thread
// and answers each with "ok". Exits when stdin closes or the time is up.
// Each server makes a home of its own, unless VARNOLT_PAGE_HOME names one:
// servers given the same home share a port registry, as instances on one
// machine do.
#include "processor/PluginProcessor.h"
#include "common/DemoProgram.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>


int main (int argc, char** argv)
{
    // Never the user's own registry file. The home goes under $TMPDIR when
    // set, so a test that kills the server can still clean up after it.
    const char* tmp = std::getenv ("TMPDIR");
    std::string homeText = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/varnolt-page-home-XXXXXX";
    std::vector<char> homeBuffer (homeText.begin(), homeText.end());
    homeBuffer.push_back (0);
    char* home = homeBuffer.data();
    const char* sharedHome = std::getenv ("VARNOLT_PAGE_HOME");
    if (sharedHome != nullptr && *sharedHome != 0)
        home = const_cast<char*> (sharedHome);
    else if (::mkdtemp (home) == nullptr)
        return 1;
    ::setenv ("HOME", home, 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    const int maxSeconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 120;

    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        constexpr double kRate = 48000.0;
        constexpr int kBlock = 512;

        auto processor = std::make_unique<VelkMorvikProcessor>();
        processor->setRateAndBufferSizeDetails (kRate, kBlock);
        processor->prepareToPlay (kRate, kBlock);
        if (! processor->isServerRunning())
        {
            std::printf ("no server\n");
            return 1;
        }
        std::printf ("port %d key %s\n", processor->getServerPort(), processor->getPairingKey().toRawUTF8());
        std::fflush (stdout);

        std::atomic<bool> quit { false }, audioOn { true }, audioIdle { false };
        const auto program = varnolt::demo::makeDemoProgram (kRate, 20.0);
        std::atomic<int> pos { 0 };

        // One block of the program from `pos`, wrapping at its end. Only ever
        // called by one thread at a time: the feeder, or the command thread
        // while the feeder is idle.
        auto playBlock = [&, buffer = juce::AudioBuffer<float> (2, kBlock), midi = juce::MidiBuffer()]() mutable
        {
            if (pos + kBlock > program.size())
                pos = 0;
            buffer.copyFrom (0, 0, program.left.data() + pos, kBlock);
            buffer.copyFrom (1, 0, program.right.data() + pos, kBlock);
            pos += kBlock;
            processor->processBlock (buffer, midi);
        };

        std::thread feeder ([&]
        {
            auto next = std::chrono::steady_clock::now();
            while (! quit)
            {
                if (audioOn)
                {
                    audioIdle = false;
                    playBlock();
                }
                audioIdle = ! audioOn;
                next += std::chrono::microseconds ((int) (1e6 * kBlock / kRate));
                std::this_thread::sleep_until (next);
            }
        });

        auto& p = *processor;
        const std::map<std::string, std::atomic<float>*> floats {
            { "peakL", &p.peakL }, { "peakR", &p.peakR }, { "rmsL", &p.rmsL }, { "rmsR", &p.rmsR },
            { "vuL", &p.vuL }, { "vuR", &p.vuR }, { "phase", &p.phase }, { "dcL", &p.dcL }, { "dcR", &p.dcR },
            { "balance", &p.balance }, { "lufs", &p.lufs }, { "lufsS", &p.lufsS }, { "lufsI", &p.lufsI },
            { "lra", &p.lra }, { "lufsMaxM", &p.lufsMaxM }, { "tpMax", &p.tpMax }, { "lufsTarget", &p.lufsTarget },
        };
        const std::map<std::string, std::atomic<int>*> ints { { "overL", &p.overL }, { "overR", &p.overR } };

        std::thread commands ([&]
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (maxSeconds);
            std::string pending;
            while (std::chrono::steady_clock::now() < end)
            {
                pollfd pfd { 0, POLLIN, 0 };
                if (::poll (&pfd, 1, 100) <= 0)
                    continue;
                char buf[256];
                const auto n = ::read (0, buf, sizeof (buf));
                if (n <= 0)
                    break;
                pending.append (buf, (std::size_t) n);
                for (auto nl = pending.find ('\n'); nl != std::string::npos; nl = pending.find ('\n'))
                {
                    std::istringstream line (pending.substr (0, nl));
                    pending.erase (0, nl + 1);
                    std::string cmd, name;
                    double v = 0.0;
                    line >> cmd;
                    if (cmd == "audio" || cmd == "from")
                    {
                        line >> v;
                        audioOn = cmd == "audio" && v != 0.0;
                        while (! audioOn && ! audioIdle)
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    }
                    if (cmd == "from")
                    {
                        p.resetIntegrated();
                        p.overL = 0;
                        p.overR = 0;
                        pos = 0;
                        while (pos < (int) (v * kRate) && pos + kBlock <= program.size())
                            playBlock();
                        audioOn = true;
                    }
                    else if (cmd == "track")
                    {
                        std::string rest, bytes;
                        std::getline (line, rest);
                        for (std::size_t i = rest.empty() ? 0 : 1; i < rest.size(); ++i)
                        {
                            if (rest.compare (i, 2, "\\x") == 0 && i + 3 < rest.size())
                            {
                                bytes += (char) std::stoi (rest.substr (i + 2, 2), nullptr, 16);
                                i += 3;
                            }
                            else
                                bytes += rest[i];
                        }
                        VelkMorvikProcessor::TrackProperties properties;
                        properties.name = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
                        p.updateTrackProperties (properties);
                    }
                    else if (cmd == "set" && (line >> name >> v))
                    {
                        if (auto f = floats.find (name); f != floats.end())
                            f->second->store ((float) v);
                        else if (auto i = ints.find (name); i != ints.end())
                            i->second->store ((int) v);
                        else if (name == "lufsAutoReset")
                            p.lufsAutoReset.store (v != 0.0);
                    }
                    std::printf ("ok\n");
                    std::fflush (stdout);
                }
            }
            quit = true;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        juce::MessageManager::getInstance()->runDispatchLoop();
        commands.join();
        feeder.join();
        processor.reset();
    }
    if (home == homeBuffer.data())
        juce::File (home).deleteRecursively();
    return 0;
}
