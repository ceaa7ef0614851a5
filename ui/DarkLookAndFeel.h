#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The program's dark appearance: JUCE's dark V4 scheme with twelve colours
    replaced, and flat rounded button faces with a thin outline.

    One instance is made the default look-and-feel before any window exists,
    and stops being the default before it is deleted.
*/
class DarkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Every colour the program draws with, as ARGB: the look-and-feel's
        scheme and the plots' own drawing read them from here alone.
    */
    struct Palette
    {
        static constexpr juce::uint32 background = 0xff212121;
        static constexpr juce::uint32 panel = 0xff1c1c1c;
        static constexpr juce::uint32 outline = 0xff404040;
        static constexpr juce::uint32 buttonFace = 0xff2d2d2d;
        static constexpr juce::uint32 text = 0xffffffff;
        static constexpr juce::uint32 warning = 0xffffa500;
        static constexpr juce::uint32 plotBackground = 0xff1a1a1a;
        static constexpr juce::uint32 plotFrame = 0xff808080;
        static constexpr juce::uint32 plotGrid = 0xff333333;
        static constexpr juce::uint32 plotCursor = 0xffd0d0d0;
        static constexpr juce::uint32 readoutBackground = 0xe0262626;

        /** Laid over a button's face, with an alpha, while hovered or pressed. */
        static constexpr juce::uint32 buttonTint = 0xffffffff;
        static constexpr juce::uint32 focusRing = 0xff4fc3f7;
        /** What an empty text field shows in place of its text. */
        static constexpr juce::uint32 hintText = 0xff808080;
        static constexpr juce::uint32 selectedRow = 0xff3a5a7a;

        static constexpr juce::uint32 logBackground = 0xff1a1a1a;
        static constexpr juce::uint32 logText = 0xff90ee90;
        static constexpr juce::uint32 logError = 0xffff6b6b;

        /** The input meter: its bar green, then yellow in the last 6 dB, its
            clip light, and the text over the lit bar and the lit light.
        */
        static constexpr juce::uint32 meterBackground = 0xff1a1a1a;
        static constexpr juce::uint32 meterBar = 0xff43a047;
        static constexpr juce::uint32 meterHot = 0xfffdd835;
        static constexpr juce::uint32 meterClip = 0xffe53935;
        static constexpr juce::uint32 meterClipUnlit = 0xff3a1a1a;
        static constexpr juce::uint32 meterTextOnBar = 0xff000000;
        static constexpr juce::uint32 meterTextOnClip = 0xffffffff;

        /** The room-acoustic plot: the decay, then the EDT, T20 and T30 lines. */
        static constexpr juce::uint32 decayCurve = 0xff90ee90;
        static constexpr juce::uint32 decayFitLines[] = { 0xffffa500, 0xff64b5f6, 0xffe57373 };

        /** The distortion plot: H2 to H5, then THD. */
        static constexpr juce::uint32 distortionCurves[] = { 0xff64b5f6, 0xff90ee90, 0xffffd54f, 0xffba68c8, 0xffe57373 };

        /** The colour of the index-th curve of a plot (channels, then
            measurements overlaid): eight that stay apart on the dark plot,
            then round again.
        */
        static juce::Colour curve (int index);

        static constexpr int numCurveColours = 8;

        /** The colour of a level on a colour-map image (a spectrogram), from
            0 (the floor) to 1 (the loudest): near black through purple, red
            and orange to pale yellow, each step brighter than the last, so
            that louder always reads brighter.
        */
        static juce::Colour levelMap (float proportion);
    };

    DarkLookAndFeel();
    ~DarkLookAndFeel() override;

    /** Fills the button's rounded face, lightens it while hovered or pressed,
        and outlines it in the button's group-outline colour. Enabled state and
        keyboard focus do not change the drawing.
    */
    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkLookAndFeel)
};
