#pragma once

#include "engines/Biquad.h"

namespace qvr::master
{
// The two stages of the BS.1770 K-weighting pre-filter for any sample rate.
//
// The standard defines the filter by its coefficients at 48 kHz. At other
// rates each stage is re-derived from its analogue prototype by the bilinear
// transform, and then held to the 48 kHz response the standard measures by:
//  - the high-pass keeps the table's pass-band gain (its numerator 1, -2, 1 is
//    not divided by a0, which lifts the pass band 0.043 dB above unity);
//  - the shelf's corner and Q are fitted so its magnitude stays within about
//    0.004 dB of the 48 kHz shelf from 20 Hz to 20 kHz (the bilinear warping
//    alone would leave up to 0.008 dB at 192 kHz, 0.0054 dB of it at 997 Hz).
// At 48 kHz both give the standard's table exactly.
Biquad kWeightingShelf (double rate);
Biquad kWeightingHighPass (double rate);
} // namespace qvr::master
