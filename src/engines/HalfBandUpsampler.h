#pragma once

#include "engines/SimdKernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qvr::master
{
// 4x upsampler for true peak: two 2x stages of the framework's half-band
// equiripple FIR filters (the design and the arithmetic of
// juce::dsp::Oversampling, sample for sample), reduced to what the meter
// needs, the peak of the upsampled signal.
//
// The stages are designed for peaks rather than for listening. The first one
// passes up to 0.48 of the rate (21.2 kHz at 44.1 kHz): material clipped at
// the base rate has strong content right up to Nyquist, and a pass band that
// ends at 0.45 reads its inter-sample peaks up to 0.4 dB low. Its stop band
// at -70 dB moves a peak by less than 0.003 dB. The second stage only has to
// reject images above 0.52 of the rate, so a wide transition and 19 taps do.
//
// The framework's stage shifts its whole delay line and runs the convolution
// one output at a time; here each stage keeps a linear history and runs the
// taps in the same order for a whole chunk at once, which vectorises across
// outputs without changing a single rounding step, whichever instruction set
// runs it.
class HalfBandUpsampler
{
public:
    // Message thread. Allocates every buffer; process never does. `isa`
    // chooses the kernels (the best this CPU runs unless a test asks).
    void prepare (int numChannels, int maxBlock, simd::Isa isa = simd::bestIsa());
    void reset() noexcept;

    bool isPrepared() const noexcept { return numChannels > 0; }
    int getNumChannels() const noexcept { return numChannels; }

    // Upsamples `len` (<= maxBlock) samples of each of the prepared channels
    // and returns the largest |sample| of the 4x signal.
    float processMaxAbs (const float* const* channels, int len) noexcept;

    // The same upsampling, returning the peak of the waveform: the largest
    // 4x sample, raised where a parabola through it and its two neighbours
    // peaks higher. A 4x grid alone reads a tone near the top of the band up
    // to 0.69 dB low when its crest falls between two points; the parabola
    // brings that under 0.05 dB up to 0.45 times the rate, and never reads a
    // pure tone high.
    //
    // Only what could beat `floor` (the peak known so far, linear) is
    // computed exactly: a chunk that cannot is passed over, and of one that
    // might, only the stretch of points that might. Below the floor the
    // result is whatever was computed (0 for a chunk passed over); at or
    // above it, it is the chunk's peak to the bit.
    //
    // The result is never below the largest |input sample| of the chunk: the
    // filters pass the input samples through only after their delay, and a
    // true peak below the sample peak is never right.
    float processPeak (const float* const* channels, int len, float floor) noexcept;

    // The most the parabola may add to a 4x point: the full grid error of a
    // tone at the very top of the band (1 / cos (pi / 8)). Refining beyond
    // it would only follow noise in the points.
    static constexpr float kGridGain = 1.0824f;

    // Feeds every channel silence for the filters' whole delay and returns
    // the peak of what comes out (as processPeak): the last samples given
    // and the ringing after them. For the end of a programme; afterwards the
    // upsampler continues from that silence.
    float flushPeak (float floor) noexcept;

    // Inputs of silence that take the last input sample all the way through
    // both stages and the refinement's one-point look-ahead.
    int getDelayInputs() const noexcept { return first.half + (second.half + 1) / 2 + 1; }

    // Normalised transition width and stop-band level of each stage, as
    // juce::dsp::Oversampling::addOversamplingStage takes them.
    static constexpr float kTransitionWidth[2] = { 0.02f, 0.25f };
    static constexpr float kStopbandDb[2] = { -70.0f, -70.0f };
    static std::vector<float> designStage (int stage);

    // What a stage's pairs of taps beyond the `near` nearest the centre can
    // add to an even output, before the output scale: at most
    // 2 * (perStep * the largest step between neighbouring inputs +
    // perLevel * the largest |input|) over the inputs they read. `pairTaps`
    // as the stage keeps them (outermost first).
    struct OuterPairs
    {
        double perStep = 0.0, perLevel = 0.0;
    };
    static OuterPairs boundOuterPairs (const std::vector<float>& pairTaps, int near);

private:
    struct Stage
    {
        std::vector<float> fir;      // full impulse response, N taps (N = 4m + 3)
        std::vector<float> pairTaps; // the even taps below the centre: fir[0], fir[2], ...
        int half = 0;                // L = (N - 1) / 2: history length in inputs
        double pairSum = 0.0;        // the summed |pairTaps|: what errors of one input per pair can add
        float gain = 0.0f;           // the largest |output| per unit of the largest |input|
        std::vector<std::vector<float>> history; // per channel: L past inputs (x2), then the chunk

        void prepare (std::vector<float> taps, int channels, int maxInput);
        // Where the chunk's `len` inputs go, already doubled.
        float* input (int channel) noexcept { return history[(size_t) channel].data() + half; }
        // The outputs for `count` inputs whose window starts at w (w[0] to
        // w[count + L - 1]), interleaved even/odd and times `scale`, to out.
        // `leftOut` leaves out that many of the outermost pairs of taps.
        void convolve (const simd::Kernels& k, const float* w, int count, float* out, float scale,
                       int leftOut = 0) const noexcept;
        // Writes the chunk's outputs for inputs from `from` on to
        // out + 2 * from and keeps the last L inputs for the next chunk.
        void run (const simd::Kernels& k, int channel, int len, float* out, float scale, int from = 0) noexcept;
        OuterPairs outer; // beyond the pairs an estimate computes
        OuterPairs all;   // all of the stage's pairs
    };
    // The estimate of the first stage's outputs: how far off each can be,
    // and room for the rounding of the sums, both in output units.
    struct FirstEstimate
    {
        double off = 0.0, roundOff = 0.0;
    };

    // Chunks shorter than this are upsampled whole when the gains alone
    // cannot rule them out: the estimate reads the first stage's whole
    // history of 111 inputs for any chunk, which a short one does not repay.
    static constexpr int kEstimateFrom = 128;

    // Allocates the estimate's buffers and bounds (from prepare).
    void prepareEstimate();
    // Writes one channel's chunk, doubled, to the first stage's input, and
    // returns the chunk's largest |sample|.
    float load (int channel, const float* in, int len) noexcept;
    // The peak of one channel's loaded chunk (processPeak without the input).
    float peakOfLoaded (int channel, int len, float floor) noexcept;
    // Runs both stages over the loaded chunk; the 4x signal lands in `upsampled`.
    const float* upsample (int channel, int len) noexcept;
    // Whether no point of the loaded chunk, refined or not, can reach `floor`
    // (or all are zero), from the stages' gains alone.
    bool cannotReach (int channel, float firstIn, float floor) const noexcept;
    // Writes an estimate of the loaded chunk's first-stage outputs (its
    // nearest pairs of taps only) to `estimateIn`, after the second stage's
    // history. About a sixth of the work of upsampling. `step` is the
    // largest step between neighbouring inputs of the first stage's history
    // and chunk.
    FirstEstimate estimateFirstStage (int channel, int len, float firstIn, double step) noexcept;
    // Whether no point can reach `floor`, from the largest step and input
    // alone: a bound a few dB tighter than the gains on most material, for
    // the price of one pass over the first stage's input.
    bool stepCannotReach (int channel, float firstIn, double step, float floor) const noexcept;
    // The most any 4x point can be whose second-stage inputs are all among
    // in[0 .. count) (estimated first-stage outputs, the sums among them
    // off by e at most).
    double boundOfPoints (const float* in, int count, FirstEstimate e) const noexcept;
    // Whether the estimate shows that no point can reach `floor`.
    bool estimateCannotReach (int channel, int len, float floor, FirstEstimate e) const noexcept;
    // Marks the groups of kGroup points holding one that, by the estimate,
    // could reach `floor` and the chunk's own peak, refined; returns how many.
    int markReaching (int channel, int len, float floor, FirstEstimate e) noexcept;
    // Upsamples the marked groups exactly, returns their peak as
    // processPeak counts it, and moves past the chunk.
    float peakOfGroups (int channel, int len, float floor) noexcept;
    // Upsamples points from..to (inclusive, of n) exactly, with their
    // neighbours, and returns their peak.
    float peakOfStretch (int channel, int from, int to, int n, float floor) noexcept;
    // Moves past the loaded chunk, computing only what the next one needs.
    void skip (int channel, int len) noexcept;
    // The largest parabola peak among points from..to - 1 of y (exact, with
    // their neighbours) above floor / kGridGain, and of the previous chunk's
    // last point, whose right neighbour is y[0]; `largest` is their largest
    // magnitude.
    float refine (int channel, const float* y, int from, int to, float floor, float largest) const noexcept;

    int numChannels = 0;
    int maxBlock = 0;
    const simd::Kernels* kernels = nullptr;
    Stage first, second;
    std::vector<float> upsampled; // second stage output, 4 * maxBlock
    // The second stage's input for the estimate: its history, then the
    // estimated first-stage outputs.
    std::vector<float> estimateIn;
    // Per group of kGroup points of the chunk: whether any could reach.
    static constexpr int kGroup = 64;
    std::vector<uint8_t> groupReaches;
    // Per channel, the last two 4x samples of the previous chunk: the last
    // one's right neighbour only arrives with the next chunk.
    std::vector<std::array<float, 2>> tails;
};
} // namespace qvr::master
