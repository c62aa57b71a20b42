#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

// A deliberately plain loudness meter, written straight from BS.1770-4 and
// EBU Tech 3341/3342: sample-by-sample K-weighting in double precision (the
// standard's own coefficient table at 48 kHz), every 10 ms step of the whole
// programme kept, and every result recomputed from scratch on request (a full
// pass over all blocks, a full sort). Too slow and too hungry for the audio
// thread, which is the point: the engine is checked against it.
namespace testing_support
{
class ReferenceLoudness
{
public:
    struct Results
    {
        double momentary = -100.0, shortTerm = -100.0;
        double maxMomentary = -100.0, maxShortTerm = -100.0;
        std::optional<double> integrated, range;
    };

    static double loudness (double z) { return 10.0 * std::log10 (z + 1e-20) - 0.691; }

    // The rate must be a whole number of samples per 10 ms. At 48 kHz the
    // K-weighting is the standard's own table; at other rates the standard
    // gives none, and the caller hands over the two stages to use.
    template <typename Biquad>
    void prepare (double fs, int channels, const Biquad& shelf, const Biquad& highPass)
    {
        s1 = { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
        s2 = { highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2 };
        if (fs == 48000.0)
        {
            s1 = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
            s2 = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        }
        numChannels = channels;
        stepLength = (int) std::lround (fs / 100.0);
        restart();
    }

    void restart()
    {
        state.assign ((size_t) numChannels, { 0, 0, 0, 0 });
        steps.clear();
        power = 0.0;
        count = 0;
    }

    // Returns the number of 10 ms steps completed.
    int process (const juce::AudioBuffer<float>& buffer)
    {
        const int c = std::min (buffer.getNumChannels(), numChannels);
        int completed = 0;
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            double p = 0.0;
            for (int i = 0; i < c; ++i)
            {
                auto& s = state[(size_t) i];
                const double x = buffer.getSample (i, n);
                const double y1 = s1[0] * x + s[0];
                s[0] = s1[1] * x - s1[3] * y1 + s[1];
                s[1] = s1[2] * x - s1[4] * y1;
                const double y2 = s2[0] * y1 + s[2];
                s[2] = s2[1] * y1 - s2[3] * y2 + s[3];
                s[3] = s2[2] * y1 - s2[4] * y2;
                const double w = (c >= 5 && (i == 3 || i == 4)) ? 1.41 : 1.0;
                p += w * y2 * y2;
            }
            power += p;
            if (++count == stepLength)
            {
                steps.push_back (power);
                power = 0.0;
                count = 0;
                ++completed;
            }
        }
        return completed;
    }

    size_t numSteps() const { return steps.size(); }

    // Mean power of the `n` steps that end with step `end` (exclusive); steps
    // before the start are silence.
    double window (size_t end, size_t n) const
    {
        double sum = 0.0;
        for (size_t k = end >= n ? end - n : 0; k < end; ++k)
            sum += steps[k];
        return sum / (double) (n * (size_t) stepLength);
    }

    // The power of every whole 400 ms gating block and 3 s block, one each
    // 100 ms, in order.
    struct Blocks
    {
        std::vector<double> gating, shortTerms;
    };
    Blocks blocks() const
    {
        Blocks b;
        for (size_t end = 40; end <= steps.size(); end += 10)
        {
            b.gating.push_back (window (end, 40));
            if (end >= 300)
                b.shortTerms.push_back (window (end, 300));
        }
        return b;
    }

    Results results() const
    {
        Results r;
        std::vector<double> gating, shortTerms;
        for (size_t end = 1; end <= steps.size(); ++end)
        {
            const double zm = window (end, 40), zs = window (end, 300);
            r.momentary = loudness (zm);
            r.shortTerm = loudness (zs);
            r.maxMomentary = std::max (r.maxMomentary, (double) (float) r.momentary);
            r.maxShortTerm = std::max (r.maxShortTerm, (double) (float) r.shortTerm);
            if (end % 10 == 0 && end >= 40)
                gating.push_back (zm);
            if (end % 10 == 0 && end >= 300)
                shortTerms.push_back (zs);
        }
        r.integrated = integratedOf (gating);
        r.range = rangeOf (shortTerms);
        return r;
    }

    static std::optional<double> integratedOf (const std::vector<double>& blocks)
    {
        const auto above = [&] (double gate) {
            std::vector<double> kept;
            for (double z : blocks)
                if (loudness (z) > gate)
                    kept.push_back (z);
            return kept;
        };
        const auto mean = [] (const std::vector<double>& v) {
            double s = 0.0;
            for (double z : v)
                s += z;
            return s / (double) v.size();
        };
        const auto absolute = above (-70.0);
        if (absolute.empty())
            return std::nullopt;
        const auto relative = above (loudness (mean (absolute)) - 10.0);
        if (relative.empty())
            return std::nullopt;
        return loudness (mean (relative));
    }

    static std::optional<double> rangeOf (const std::vector<double>& blocks)
    {
        std::vector<double> absolute;
        for (double z : blocks)
            if (loudness (z) > -70.0)
                absolute.push_back (z);
        if (absolute.empty())
            return std::nullopt;
        double sum = 0.0;
        for (double z : absolute)
            sum += z;
        const double gate = loudness (sum / (double) absolute.size()) - 20.0;
        std::vector<double> values;
        for (double z : absolute)
            if (loudness (z) > gate)
                values.push_back (loudness (z));
        if (values.empty())
            return std::nullopt;
        std::sort (values.begin(), values.end());
        const auto m = (double) (values.size() - 1);
        return values[(size_t) std::llround (0.95 * m)] - values[(size_t) std::llround (0.10 * m)];
    }

private:
    std::array<double, 5> s1 {}, s2 {};
    int numChannels = 2;
    int stepLength = 480;
    std::vector<std::array<double, 4>> state;
    std::vector<double> steps;
    double power = 0.0;
    int count = 0;
};
} // namespace testing_support
