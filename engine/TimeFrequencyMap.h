#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

//==============================================================================
/** The short-time spectrum of one IR channel: the level of each frequency bin
    in each frame, in dB re the loudest bin of all frames, floored. Frames are
    Hann-windowed (periodic Hann, as scipy's "hann") and centred on their
    times; samples outside the IR count as zero.

    A pure computation on a buffer nobody changes during the call; any thread.
*/
struct TimeFrequencyMap
{
    /** The window and the step between frames, in samples. */
    struct Framing
    {
        int windowLength = 0;
        int hop = 0;
    };

    /** The framing for a rate: a window of about 10 ms (the power of two
        nearest a hundredth of a second, 512 at 48 kHz), short enough to follow
        a room's early reflections and long enough for bins about 100 Hz apart;
        frames an eighth of a window apart, so that the image is smooth in time.
    */
    static Framing framingFor (double sampleRate);

    static constexpr double defaultFloorDb = -100.0;

    /** The frames centred from firstSample up to (not including) endSample,
        framing.hop apart; an empty result for an empty range, a framing that
        does not fit, or when isCancelled says so (it is asked between frames).
    */
    static TimeFrequencyMap compute (const juce::AudioBuffer<float>& ir,
                                     int channel,
                                     double sampleRate,
                                     juce::int64 firstSample,
                                     juce::int64 endSample,
                                     Framing framing,
                                     double floorDb = defaultFloorDb,
                                     const std::function<bool()>& isCancelled = {});

    bool isEmpty() const noexcept { return numFrames == 0 || numBins == 0; }

    /** A frame's centre, in ms from the IR's sample 0. */
    double frameMs (int frame) const noexcept;

    /** A bin's frequency, in Hz. */
    double binHz (int bin) const noexcept;

    /** The level of a bin in a frame, in dB (0 for the loudest, floorDb at least). */
    float levelDb (int frame, int bin) const noexcept { return levelsDb[(size_t) frame * (size_t) numBins + (size_t) bin]; }

    /** The frame whose centre is nearest a time, and the bin nearest a
        frequency, each within range (-1 when there is none).
    */
    int nearestFrame (double ms) const noexcept;
    int nearestBin (double hz) const noexcept;

    double sampleRate = 0.0;
    Framing framing;
    juce::int64 firstSample = 0;
    double floorDb = defaultFloorDb;
    int numFrames = 0;
    int numBins = 0;

    /** numFrames rows of numBins levels. */
    std::vector<float> levelsDb;
};
