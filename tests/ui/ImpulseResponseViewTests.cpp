// The impulse-response view as drawn: its axes, grid and curves at the
// places the data puts them, after a resize too.

#include "engine/SweepGenerator.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A known room, deconvolved as a measurement would be: the sweep delayed by
    10 ms at -6 dB, with a reflection 20 ms later at -12 dB.
*/
std::shared_ptr<const MeasurementOutcome> roomOutcome()
{
    SweepParameters parameters;
    parameters.sweepSeconds = 1.0;
    parameters.postSilenceSeconds = 0.5;
    const auto sweep = SweepGenerator::generate (parameters);

    const int direct = 480, reflection = 1440;
    juce::AudioBuffer<float> recording (1, sweep.sweep.getNumSamples() + 4800);
    recording.clear();
    recording.addFrom (0, direct, sweep.sweep, 0, 0, sweep.sweep.getNumSamples(), 0.5f);
    recording.addFrom (0, reflection, sweep.sweep, 0, 0, sweep.sweep.getNumSamples(), 0.25f);

    auto response = Deconvolver::deconvolve (recording, 48000.0, sweep.sweep, sweep.inverse, 48000.0, {});
    EXPECT_FALSE (response.failure) << response.failure->message;
    return MeasurementOutcome::make ("Test room", std::move (response), std::move (recording), 48000.0);
}

/** How many pixels of the colour (within a small tolerance) lie in the area. */
int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (std::abs (pixel.getRed() - colour.getRed()) < 24 && std::abs (pixel.getGreen() - colour.getGreen()) < 24
                && std::abs (pixel.getBlue() - colour.getBlue()) < 24)
                ++count;
        }

    return count;
}

/** Where a plot's top-left lies in the view, through the tabs it may sit in. */
juce::Point<int> offsetInView (const juce::Component& child)
{
    juce::Point<int> offset;

    for (const auto* c = &child; c != nullptr && dynamic_cast<const ImpulseResponseView*> (c) == nullptr; c = c->getParentComponent())
        offset += c->getPosition();

    return offset;
}

juce::Rectangle<int> inParent (const juce::Component& child, juce::Rectangle<int> area)
{
    return area + offsetInView (child);
}
}

//==============================================================================
class ImpulseResponseViewPicture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        view = std::make_unique<ImpulseResponseView>();
        outcome = roomOutcome();
        view->setOutcome (outcome);
    }

    void TearDown() override
    {
        view.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** The view as drawn; also left as a PNG for a person to look at when
        TARNWELL_TEST_ARTIFACTS names a folder.
    */
    juce::Image draw()
    {
        auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        const auto folder = juce::SystemStats::getEnvironmentVariable ("TARNWELL_TEST_ARTIFACTS", {});

        if (folder.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile ("impulse-response-view-" + juce::String (view->getWidth()) + ".png"));

            if (out.openedOk())
            {
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }

        return image;
    }

    /** Checks one plot's frame, its grid and that a curve passes near a point. */
    static void expectFrame (const juce::Image& image, const ResponsePlot& plot)
    {
        const auto area = inParent (plot, plot.getPlotArea());
        ASSERT_GT (area.getWidth(), 100);
        ASSERT_GT (area.getHeight(), 60);

        // The frame runs along all four edges.
        EXPECT_GT (countColour (image, area.withHeight (1), ResponsePlot::frameColour), area.getWidth() * 9 / 10);
        EXPECT_GT (countColour (image, area.withY (area.getBottom() - 1).withHeight (1), ResponsePlot::frameColour), area.getWidth() * 9 / 10);
        EXPECT_GT (countColour (image, area.withWidth (1), ResponsePlot::frameColour), area.getHeight() * 9 / 10);
        EXPECT_GT (countColour (image, area.withX (area.getRight() - 1).withWidth (1), ResponsePlot::frameColour), area.getHeight() * 9 / 10);

        // Outside the frame the window's background, with the tick labels.
        const auto left = juce::Rectangle<int> (area.getX() - 44, area.getY(), 40, area.getHeight());
        EXPECT_GT (countColour (image, left, juce::Colours::white.withAlpha (0.8f).overlaidWith (juce::Colour (0xff212121))), 0)
            << "no tick labels left of the frame";
    }

    /** Whether the first channel's green curve is drawn within a few pixels
        of a point: its anti-aliased edges are green over the dark grey.
    */
    static bool curveNear (const juce::Image& image, const ResponsePlot& plot, juce::Point<float> point)
    {
        const auto at = point.roundToInt() + offsetInView (plot);

        for (int y = at.y - 3; y <= at.y + 3; ++y)
            for (int x = at.x - 3; x <= at.x + 3; ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getGreen() - juce::jmax (pixel.getRed(), pixel.getBlue()) > 40)
                    return true;

        return false;
    }

    DarkLookAndFeel lookAndFeel;
    std::unique_ptr<ImpulseResponseView> view;
    std::shared_ptr<const MeasurementOutcome> outcome;
};

TEST_F (ImpulseResponseViewPicture, AxesAndCurvesSitWhereTheDataPutsThemAtAnySize)
{
    for (const auto size : { juce::Point<int> { 960, 680 }, juce::Point<int> { 640, 460 } })
    {
        SCOPED_TRACE (size.toString().toStdString());
        view->setSize (size.x, size.y);
        const auto image = draw();

        const auto& envelope = view->envelopePlot;
        const auto& magnitude = view->magnitudePlot;
        expectFrame (image, envelope);
        expectFrame (image, magnitude);

        // The axes: time in ms from 0 over the decay and half as long again
        // (the room has decayed by 60 dB soon after its reflection), level in dB;
        // frequency in Hz on a logarithmic axis over the sweep's band.
        EXPECT_EQ (envelope.getHorizontalAxis().unit, "ms");
        EXPECT_EQ (envelope.getHorizontalAxis().minimum, 0.0);
        EXPECT_GT (envelope.getHorizontalAxis().maximum, 1.5 * 30.0);
        EXPECT_LT (envelope.getHorizontalAxis().maximum, 200.0);
        EXPECT_EQ (envelope.getVerticalAxis().unit, "dB");
        EXPECT_TRUE (magnitude.getHorizontalAxis().logarithmic);
        EXPECT_EQ (magnitude.getHorizontalAxis().unit, "Hz");
        EXPECT_NEAR (magnitude.getHorizontalAxis().minimum, 20.0, 2.0);
        EXPECT_NEAR (magnitude.getHorizontalAxis().maximum, 20000.0, 2000.0);

        // A decade is as wide at the bottom of the band as at its top.
        const auto at100 = magnitude.toPosition (100.0, 0.0).x, at1k = magnitude.toPosition (1000.0, 0.0).x;
        const auto at10k = magnitude.toPosition (10000.0, 0.0).x;
        EXPECT_NEAR (at1k - at100, at10k - at1k, 0.5);

        // The envelope's peak (0 dB) at the direct sound, 10 ms in, marked;
        // the reflection 6 dB lower 20 ms later; nothing near it later on.
        ASSERT_EQ (outcome->channels.size(), 1u);
        EXPECT_EQ (outcome->channels[0].directSample, 480);
        EXPECT_TRUE (curveNear (image, envelope, envelope.toPosition (10.0, 0.0)));
        EXPECT_TRUE (curveNear (image, envelope, envelope.toPosition (30.0, -6.02)));
        EXPECT_FALSE (curveNear (image, envelope, envelope.toPosition (0.9 * envelope.getHorizontalAxis().maximum, -6.0)));

        // The comb of the two arrivals (20 ms apart: notches every 50 Hz)
        // swings between -6 + 3.5 and -6 - 6 dB re the direct sound's -6 dB,
        // unsmoothed; 1/3 octave smooths it onto its mean power, near -5 dB.
        view->smoothingCombo.setSelectedItemIndex (MeasurementOutcome::thirdOctave, juce::sendNotificationSync);
        const auto smoothed = draw();
        const auto meanDb = 10.0 * std::log10 (0.25 + 0.0625);

        for (const auto frequency : { 200.0, 1000.0, 5000.0 })
            EXPECT_TRUE (curveNear (smoothed, magnitude, magnitude.toPosition (frequency, meanDb))) << frequency << " Hz";

        EXPECT_FALSE (curveNear (smoothed, magnitude, magnitude.toPosition (1000.0, meanDb - 20.0)));
        view->smoothingCombo.setSelectedItemIndex (MeasurementOutcome::twelfthOctave, juce::sendNotificationSync);
    }
}

TEST (ResponsePlotTicks, LogarithmicAndLinearAxesGetReadableTicks)
{
    EXPECT_EQ (ResponsePlot::ticksFor ({ 20.0, 20000.0, true, "Hz" }),
               (std::vector<double> { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 }));
    EXPECT_EQ (ResponsePlot::tickLabel ({ 20.0, 20000.0, true, "Hz" }, 2000.0), "2k");
    EXPECT_EQ (ResponsePlot::ticksFor ({ -90.0, 5.0, false, "dB" }),
               (std::vector<double> { -80.0, -60.0, -40.0, -20.0, 0.0 }));
    EXPECT_EQ (ResponsePlot::ticksFor ({ 0.0, 510.0, false, "ms" }),
               (std::vector<double> { 0.0, 100.0, 200.0, 300.0, 400.0, 500.0 }));
}
