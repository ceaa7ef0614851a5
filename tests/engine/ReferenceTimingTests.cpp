#include "engine/ReferenceTiming.h"

#include <gtest/gtest.h>

TEST (ReferenceTiming, MovesTheMeasuredChannelsToTheReferencesImpulse)
{
    // Channel 1 is the reference: its impulse (negative, as an inverting
    // loopback gives) at 300; the measured channels arrive 40 and 90 later.
    juce::AudioBuffer<float> responses (3, 1000);
    responses.clear();
    responses.setSample (1, 300, -0.8f);
    responses.setSample (1, 310, 0.1f);
    responses.setSample (0, 340, 0.5f);
    responses.setSample (2, 390, 0.25f);
    responses.setSample (2, 999, 0.125f);

    const auto impulse = ReferenceTiming::findImpulse (responses, 1);
    EXPECT_EQ (impulse, 300);

    const auto moved = ReferenceTiming::moveTimeZero (responses, 1, impulse, 800);
    ASSERT_EQ (moved.getNumChannels(), 2);
    ASSERT_EQ (moved.getNumSamples(), 800);
    EXPECT_EQ (moved.getSample (0, 40), 0.5f);
    EXPECT_EQ (moved.getSample (1, 90), 0.25f);
    EXPECT_EQ (moved.getSample (1, 699), 0.125f);

    // Past the input's end: silence, never what lay before time zero.
    for (int i = 700; i < 800; ++i)
        EXPECT_EQ (moved.getSample (1, i), 0.0f) << i;

    EXPECT_EQ (moved.getMagnitude (0, 0, 800), 0.5f);
}
