#include "MeasurementTestSupport.h"
#include "engine/Deconvolver.h"
#include "engine/DropoutDetector.h"
#include "engine/ReferenceTiming.h"

#include <gtest/gtest.h>

using namespace MeasurementTestSupport;

namespace
{
struct GlitchCase
{
    const char* name;
    int at; /* sample of the played sweep where it happens, -1 none */
    int shift; /* samples: > 0 repeated, < 0 dropped, 0 with at >= 0: lost to silence */
};

/** The reference channel of a loopback with a converter-like response (a
    short smoothing filter) and a round trip of 1500 samples.
*/
juce::AudioBuffer<float> loopback (const juce::AudioBuffer<float>& played)
{
    juce::AudioBuffer<float> recorded (1, played.getNumSamples() + 4000);
    recorded.clear();
    addDelayed (recorded, 0, played, 1499, 0.25f);
    addDelayed (recorded, 0, played, 1500, 0.5f);
    addDelayed (recorded, 0, played, 1501, 0.25f);
    return recorded;
}
}

TEST (DropoutDetector, FindsWhereTheReferenceStopsFollowingTheSweep)
{
    const auto sweep = shortSweep();
    const auto& played = sweep.sweep;

    const GlitchCase cases[] = {
        { "clean", -1, 0 },
        { "a block of 1024 repeated at 0.6 s", 28800, 1024 },
        { "a block of 512 dropped at 0.5 s", 24000, -512 },
        { "a block of 1024 lost to silence at 0.8 s", 38400, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stream = c.at < 0 || c.shift == 0 ? juce::AudioBuffer<float> (played) : withGlitch (played, c.at, c.shift);

        if (c.at >= 0 && c.shift == 0)
            stream.clear (0, c.at, 1024);

        const auto recorded = loopback (stream);
        const auto response = Deconvolver::deconvolve (recorded, 48000.0, played, sweep.inverse, 48000.0, {});
        ASSERT_FALSE (response.failure);
        // A break splits the reference's impulse in two: its peak may be either part.
        const auto impulse = ReferenceTiming::findImpulse (response.impulseResponse, 0);

        if (c.at < 0)
        {
            EXPECT_EQ (impulse, 1500);
        }

        const auto found = DropoutDetector::findBreakInReference (played.getReadPointer (0),
                                                                  played.getNumSamples(),
                                                                  recorded.getReadPointer (0),
                                                                  recorded.getNumSamples(),
                                                                  response.impulseResponse.getReadPointer (0),
                                                                  response.impulseResponse.getNumSamples(),
                                                                  impulse,
                                                                  48000.0);
        if (c.at < 0)
        {
            EXPECT_FALSE (found.has_value()) << *found;
        }
        else
        {
            ASSERT_TRUE (found.has_value());
            // The recording's time: the round trip later than the glitch, within a block.
            EXPECT_NEAR (*found, (c.at + 1500) / 48000.0, DropoutDetector::blockSeconds);
        }
    }
}

TEST (DropoutDetector, SoundBeforeTheOnsetIsWhatACausalSystemCannotHave)
{
    juce::AudioBuffer<float> response (1, 48000);
    response.clear();
    addNoise (response, 0, 1.0e-4f, 5);
    response.setSample (0, 3000, 1.0f);
    response.setSample (0, 3500, 0.4f);

    // Noise 80 dB down and a reflection after the onset: nothing to say.
    EXPECT_FALSE (DropoutDetector::hasEnergyBeforeOnset (response.getReadPointer (0), 48000, 3000, 48000.0));

    // Its own ringing just before the onset is allowed for.
    response.setSample (0, 2990, 0.2f);
    EXPECT_FALSE (DropoutDetector::hasEnergyBeforeOnset (response.getReadPointer (0), 48000, 3000, 48000.0));

    // A tap a period early, 20 dB down: part of the sweep came back too soon.
    response.setSample (0, 1976, 0.1f);
    EXPECT_TRUE (DropoutDetector::hasEnergyBeforeOnset (response.getReadPointer (0), 48000, 3000, 48000.0));

    // Within the noise, a noisy response is not flagged.
    juce::AudioBuffer<float> noisy (1, 48000);
    noisy.clear();
    addNoise (noisy, 0, 0.01f, 9);
    noisy.setSample (0, 3000, 1.0f);
    EXPECT_FALSE (DropoutDetector::hasEnergyBeforeOnset (noisy.getReadPointer (0), 48000, 3000, 48000.0));
}
