#pragma once

// Readings every layer agrees on: the engines publish them, the processor
// stores them, the editor, the remote page's data and the command-line
// reports read them. Plain constants: safe on any thread.

namespace qvr::levels
{
// A level with nothing to read (silence, no channel, nothing measured yet):
// dBFS, LUFS or dBTP. Every published level starts here and never goes below.
inline constexpr float kNoReading = -100.0f;

// At or below this a level reads as no signal ("-inf", an empty readout): a
// smoothed level settling on kNoReading gets there in finite time.
inline constexpr float kSilence = -99.0f;

// The loudness target a new instance starts with, LUFS.
inline constexpr float kDefaultTarget = -23.0f;

// The sample level, dBFS, of a sine that reads 0 VU.
inline constexpr float kVuCalibration = -10.0f;
} // namespace qvr::levels
