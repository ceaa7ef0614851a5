#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The measurement's input level: a horizontal bar in dBFS with a held peak
    line, the level as text, and a clip indicator that stays lit once any
    input sample clipped, until reset.

    Message thread only; it is fed by whoever reads the recorder.
*/
class InputLevelMeter : public juce::Component
{
public:
    InputLevelMeter();

    /** The bottom of the scale. */
    static constexpr float floorDb = -60.0f;

    /** How often setLevel is meant to be called: the hold and the fall are
        timed in calls.
    */
    static constexpr int updatesPerSecond = 30;

    /** The largest input magnitude since the previous call (linear), and
        whether anything has clipped so far.
    */
    void setLevel (float peakMagnitude, bool hasClipped);

    /** Back to silence, the clip indicator dark. */
    void reset();

    float getLevelDb() const noexcept { return levelDb; }
    bool isClipLit() const noexcept { return clipLit; }

    /** Where the clip indicator is drawn, in the meter's own coordinates. */
    juce::Rectangle<int> getClipIndicatorBounds() const;

    void paint (juce::Graphics& g) override;

private:
    float levelDb = floorDb;
    float heldDb = floorDb;
    int holdCount = 0;
    bool clipLit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelMeter)
};
