#pragma once

#include "engines/Biquad.h"

namespace qvr::master
{
// The two stages of the BS.1770 K-weighting pre-filter for any sample rate
// from kLowestKWeightingRate up.
//
// The standard defines the filter by its coefficients at 48 kHz. At other
// rates each stage is re-derived from its analogue prototype by the bilinear
// transform, and then held to the 48 kHz response the standard measures by:
//  - the high-pass keeps the table's pass-band gain (its numerator 1, -2, 1 is
//    not divided by a0, which lifts the pass band 0.043 dB above unity);
//  - the shelf's corner, Q, both gains and its overall level are fitted so
//    the two stages together stay within 0.01 dB of the 48 kHz pair from
//    10 Hz to 0.45 of the rate (20 kHz at most). The bilinear warping alone
//    would leave 0.02 dB at 16 kHz, 0.1 dB at 8 kHz and an unstable filter
//    below 3.4 kHz.
// At 48 kHz both give the standard's table exactly.
//
// Below 8 kHz a biquad bends too close to Nyquist to follow the curve with a
// margin, and no programme material is made there: such rates are refused.
constexpr double kLowestKWeightingRate = 8000.0;

// Message thread (or any thread but the audio one): the shelf's fit takes a
// few tens of milliseconds the first time a rate is seen; rates already seen
// are remembered. `rate` must be at least kLowestKWeightingRate.
Biquad kWeightingShelf (double rate);
Biquad kWeightingHighPass (double rate);

// Largest difference in dB between the two stages at `rate` and the 48 kHz
// pair from 10 Hz to 0.45 of the rate (20 kHz at most), on a fine grid.
double kWeightingDeviationDb (double rate);
} // namespace qvr::master
