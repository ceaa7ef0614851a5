// The spectrogram view with a known IR: the tone's place is bright on the
// image and read out right, the transform runs off the message thread and
// only for a new measurement or channel, the image only for those or a new
// size; and the view sits in the IR window's tabs.

#include "engine/LogText.h"
#include "tests/ui/MessagePump.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseView.h"
#include "ui/TimeFrequencyView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr double directMs = 10.0;

/** Tones on a bin of the 512-sample window (93.75 Hz apart), so that their levels are exact. */
constexpr double toneHz = 1875.0;
constexpr double otherToneHz = 5625.0;

/** A faint click (the direct sound) at 10 ms, then a tone from 150 to 180 ms
    in each channel, of its own frequency; decayed by 60 dB at 200 ms.
*/
std::shared_ptr<const MeasurementOutcome> toneOutcome (std::initializer_list<double> tonePerChannel)
{
    auto outcome = std::make_shared<MeasurementOutcome>();
    outcome->origin = "Tone";
    outcome->sampleRate = rate;
    outcome->response.sampleRate = rate;
    outcome->response.lowFrequency = 20.0;
    outcome->response.highFrequency = 20000.0;

    auto& ir = outcome->response.impulseResponse;
    ir.setSize ((int) tonePerChannel.size(), 24000);
    ir.clear();
    int channel = 0;

    for (const auto hz : tonePerChannel)
    {
        ir.setSample (channel, (int) (directMs * rate / 1000.0), 0.05f);

        for (auto n = (int) (0.150 * rate); n < (int) (0.180 * rate); ++n)
            ir.setSample (channel, n, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * n / rate)));

        MeasurementOutcome::Channel c;
        c.directMs = directMs;
        c.directSample = (int) (directMs * rate / 1000.0);
        c.envelopeStepMs = 1.0;
        c.envelopeDb.assign (500, -100.0f);
        std::fill (c.envelopeDb.begin(), c.envelopeDb.begin() + 200, 0.0f);

        for (auto f = 20.0; f <= 20000.0; f *= 1.1)
            c.frequencies.push_back (f);

        outcome->channels.push_back (std::move (c));
        ++channel;
    }

    return outcome;
}

float brightness (const juce::Image& image, juce::Point<float> at)
{
    return image.getPixelAt (juce::roundToInt (at.x), juce::roundToInt (at.y)).getPerceivedBrightness();
}

class SpectrogramViewFixture : public ::testing::Test
{
protected:
    SpectrogramViewFixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        view = std::make_unique<TimeFrequencyView>();
        view->setSize (700, 400);
        view->setVisible (true);
    }

    ~SpectrogramViewFixture() override
    {
        view.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Shows an outcome and waits for its spectrogram (a background job). */
    void showAndWait (std::shared_ptr<const MeasurementOutcome> outcome)
    {
        view->setOutcome (std::move (outcome));
        waitForSpectrogram();
    }

    void waitForSpectrogram()
    {
        ASSERT_TRUE (MessagePump::until ([this]
                                         { return ! view->isComputing(); }));
        ASSERT_NE (view->getSpectrogram(), nullptr);
        ASSERT_FALSE (view->getSpectrogram()->isEmpty());
    }

    /** The view as drawn; left as a PNG when TARNWELL_TEST_ARTIFACTS names a folder. */
    juce::Image draw (const juce::String& name = "spectrogram-view")
    {
        auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        const auto folder = juce::SystemStats::getEnvironmentVariable ("TARNWELL_TEST_ARTIFACTS", {});

        if (folder.isNotEmpty())
        {
            // On the window's background, as a person sees it.
            juce::Image shown (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
            juce::Graphics g (shown);
            g.fillAll (juce::Colour (DarkLookAndFeel::Palette::background));
            g.drawImageAt (image, 0, 0);

            juce::File file (juce::File (folder).getChildFile (name + ".png"));
            file.deleteFile();
            juce::FileOutputStream out (file);

            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (shown, out);
        }

        return image;
    }

    DarkLookAndFeel lookAndFeel;
    std::unique_ptr<TimeFrequencyView> view;
};
}

TEST_F (SpectrogramViewFixture, TheToneIsBrightAtItsTimeAndFrequencyOnAFloorOfSilence)
{
    showAndWait (toneOutcome ({ toneHz }));

    // From a little before the direct sound to where the envelope says the
    // response has died away (1.5 times 200 ms, and 10 ms more), over the band.
    EXPECT_DOUBLE_EQ (view->getTimeAxis().minimum, 5.0);
    EXPECT_NEAR (view->getTimeAxis().maximum, 310.0, 1.0);
    EXPECT_FALSE (view->getTimeAxis().logarithmic);
    EXPECT_TRUE (view->getFrequencyAxis().logarithmic);
    EXPECT_DOUBLE_EQ (view->getFrequencyAxis().minimum, 20.0);

    const auto image = draw();
    const auto tone = view->toPosition (165.0, toneHz);
    ASSERT_TRUE (view->getPlotArea().toFloat().contains (tone));

    // The tone is the loudest: the top of the colour scale; silence before
    // it is the floor's colour; far above it in frequency it is dark.
    const auto top = DarkLookAndFeel::Palette::levelMap (1.0f), floor = DarkLookAndFeel::Palette::levelMap (0.0f);
    EXPECT_NEAR (brightness (image, tone), top.getPerceivedBrightness(), 0.05f);
    EXPECT_NEAR (brightness (image, view->toPosition (100.0, toneHz)), floor.getPerceivedBrightness(), 0.02f);
    EXPECT_GT (brightness (image, tone), brightness (image, view->toPosition (165.0, 12000.0)) + 0.5f);
    EXPECT_GT (brightness (image, tone), brightness (image, view->toPosition (250.0, toneHz)) + 0.5f);

    // The colour scale runs from the floor at its bottom to the top colour.
    const auto scale = view->getScaleArea();
    EXPECT_NEAR (image.getPixelAt (scale.getCentreX(), scale.getY() + 2).getPerceivedBrightness(), top.getPerceivedBrightness(), 0.05f);
    EXPECT_NEAR (image.getPixelAt (scale.getCentreX(), scale.getBottom() - 3).getPerceivedBrightness(), floor.getPerceivedBrightness(), 0.05f);
}

TEST_F (SpectrogramViewFixture, TheReadoutGivesTimeFrequencyAndLevelUnderThePointer)
{
    showAndWait (toneOutcome ({ toneHz }));
    const auto& s = *view->getSpectrogram();

    struct Case
    {
        double ms, hz;
        juce::StringArray expected;
    };

    // At the tone, in the silence before it, and where the faint click is:
    // 0.05 against the tone's 0.5 over a quarter of the 512-sample window,
    // seen through the Hann window (sin^2) where the click lies in the frame
    // nearest 10 ms.
    ASSERT_EQ (s.framing.windowLength, 512);
    const auto clickOffset = (double) (480 - (s.firstSample + (juce::int64) s.nearestFrame (directMs) * s.framing.hop));
    ASSERT_LE (std::abs (clickOffset), s.framing.hop / 2.0);
    const auto hann = std::pow (std::sin ((256.0 + clickOffset) * juce::MathConstants<double>::pi / 512.0), 2.0);
    const auto clickDb = 20.0 * std::log10 (0.05 * hann / (0.5 * 512.0 / 4.0));
    ASSERT_NEAR (clickDb, -62.1, 0.1);

    for (const auto& c : { Case { 165.0, toneHz, { "165.00 ms, 7920 samples", "1875 Hz", "0.0 dB" } },
                           Case { 100.0, toneHz, { "100.00 ms, 4800 samples", "1875 Hz", "-100.0 dB" } },
                           Case { directMs, 1000.0, { "10.00 ms, 480 samples", "1000 Hz", LogText::decimal (clickDb, 1) + " dB" } } })
    {
        SCOPED_TRACE (c.expected[0]);
        const auto at = view->toPosition (c.ms, c.hz);
        EXPECT_EQ (view->readoutAt (at), c.expected);
        EXPECT_NEAR (s.levelDb (s.nearestFrame (c.ms), s.nearestBin (c.hz)), c.ms == directMs ? clickDb : c.expected[2].getDoubleValue(), 0.01);
    }

    // Outside the image there is nothing to read.
    EXPECT_TRUE (view->readoutAt ({ 2.0f, 2.0f }).isEmpty());

    // The pointer moving over the image sets the cursor; leaving clears it.
    const auto at = view->toPosition (165.0, toneHz);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent move (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(), now, at, now, 0, false);
    view->mouseMove (move);
    ASSERT_TRUE (view->getCursor().has_value());
    EXPECT_EQ (*view->getCursor(), at);
    draw ("spectrogram-view-readout");
    view->mouseExit (move);
    EXPECT_FALSE (view->getCursor().has_value());
}

TEST_F (SpectrogramViewFixture, TheTransformRunsInTheBackgroundAndOnlyForANewMeasurementOrChannel)
{
    const auto first = toneOutcome ({ toneHz });

    // Asked for, not yet there: the message thread does not wait for it.
    view->setOutcome (first);
    EXPECT_TRUE (view->isComputing());
    EXPECT_EQ (view->getSpectrogram(), nullptr);
    waitForSpectrogram();
    const auto shown = view->getSpectrogram();
    EXPECT_EQ (view->getImageBuilds(), 1);

    // The same measurement again, repaints and the same size: nothing anew.
    view->setOutcome (first);
    EXPECT_FALSE (view->isComputing());
    draw();
    view->setSize (700, 400);
    EXPECT_EQ (view->getSpectrogram(), shown);
    EXPECT_EQ (view->getImageBuilds(), 1);

    // A new size draws the image again from the same spectrogram.
    view->setSize (800, 300);
    EXPECT_EQ (view->getSpectrogram(), shown);
    EXPECT_EQ (view->getImageBuilds(), 2);

    // A hidden view waits with the transform until it is shown.
    view->setVisible (false);
    view->setOutcome (toneOutcome ({ toneHz, otherToneHz }));
    EXPECT_FALSE (view->isComputing());
    MessagePump::flush();
    EXPECT_EQ (view->getSpectrogram(), nullptr);
    view->setVisible (true);
    EXPECT_TRUE (view->isComputing());
    waitForSpectrogram();
    EXPECT_EQ (view->getImageBuilds(), 3);

    // Another channel: its own tone.
    EXPECT_TRUE (view->channelCombo.isVisible());
    const auto loudestBin = [this]
    {
        const auto& s = *view->getSpectrogram();
        const auto frame = s.nearestFrame (165.0);
        auto best = 0;

        for (int bin = 0; bin < s.numBins; ++bin)
            if (s.levelDb (frame, bin) > s.levelDb (frame, best))
                best = bin;

        return s.binHz (best);
    };
    EXPECT_DOUBLE_EQ (loudestBin(), toneHz);
    view->channelCombo.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (view->getChannel(), 1);
    waitForSpectrogram();
    EXPECT_DOUBLE_EQ (loudestBin(), otherToneHz);
    EXPECT_EQ (view->getImageBuilds(), 4);

    // Results of a request overtaken by another are dropped: the last one shows.
    view->setOutcome (first);
    view->setOutcome (toneOutcome ({ otherToneHz }));
    waitForSpectrogram();
    MessagePump::flush();
    EXPECT_DOUBLE_EQ (loudestBin(), otherToneHz);
    EXPECT_EQ (view->getImageBuilds(), 5);
}

TEST_F (SpectrogramViewFixture, ZoomKeepsThePointUnderThePointerAndStaysWithinTheWhole)
{
    showAndWait (toneOutcome ({ toneHz }));
    const auto home = std::pair { view->getTimeAxis(), view->getFrequencyAxis() };
    const auto at = view->toPosition (165.0, toneHz);
    const auto builds = view->getImageBuilds();

    // In by half about the tone: it stays under the pointer (to a float
    // position's precision), both spans halve (the frequency's as a ratio),
    // and the image is drawn anew.
    view->zoomAbout (at, 0.5);
    EXPECT_NEAR (view->toValues (at).x, 165.0, 1.0e-3);
    EXPECT_NEAR (view->toValues (at).y, toneHz, 1.0e-3);
    EXPECT_NEAR (view->getTimeAxis().maximum - view->getTimeAxis().minimum, 0.5 * (home.first.maximum - home.first.minimum), 1.0e-9);
    EXPECT_NEAR (std::log (view->getFrequencyAxis().maximum / view->getFrequencyAxis().minimum), 0.5 * std::log (home.second.maximum / home.second.minimum), 1.0e-9);
    EXPECT_EQ (view->getImageBuilds(), builds + 1);
    EXPECT_NEAR (brightness (draw(), at), DarkLookAndFeel::Palette::levelMap (1.0f).getPerceivedBrightness(), 0.05f);
    EXPECT_EQ (view->readoutAt (at)[1], "1875 Hz");

    // A drag of the image's whole width to the right would pass the start:
    // it stops there.
    view->panBy ({ (float) view->getPlotArea().getWidth(), 0.0f });
    EXPECT_DOUBLE_EQ (view->getTimeAxis().minimum, home.first.minimum);

    // Out far past the whole: the whole and no more; a double-click's reset too.
    view->zoomAbout (at, 100.0);
    EXPECT_DOUBLE_EQ (view->getTimeAxis().minimum, home.first.minimum);
    EXPECT_DOUBLE_EQ (view->getTimeAxis().maximum, home.first.maximum);
    EXPECT_NEAR (view->getFrequencyAxis().maximum, home.second.maximum, 1.0e-6);
    view->zoomAbout (at, 0.25);
    view->resetView();
    EXPECT_DOUBLE_EQ (view->getTimeAxis().maximum, home.first.maximum);
    EXPECT_DOUBLE_EQ (view->getFrequencyAxis().minimum, home.second.minimum);
}

TEST_F (SpectrogramViewFixture, FramesAboutAsManyAsTheColumnsForShortAndLongResponses)
{
    // 305 ms: steps shorter than the rate's 64 samples; 10 s: longer, and
    // no more than 4096 frames.
    showAndWait (toneOutcome ({ toneHz }));
    const auto shortOne = view->getSpectrogram();
    EXPECT_EQ (shortOne->framing.hop, 14);
    EXPECT_GE (shortOne->numFrames, 1024);

    auto longOutcome = std::make_shared<MeasurementOutcome> (*toneOutcome ({ toneHz }));
    longOutcome->response.impulseResponse.setSize (1, 480000, true, true);
    longOutcome->channels[0].envelopeDb.assign (10000, 0.0f);
    showAndWait (longOutcome);
    const auto longOne = view->getSpectrogram();
    EXPECT_NEAR (view->getTimeAxis().maximum, 10000.0, 1.0);
    EXPECT_GT (longOne->framing.hop, 64);
    EXPECT_LE (longOne->numFrames, 4096);
    EXPECT_GE (longOne->numFrames, 4000);
    EXPECT_EQ (longOne->framing.windowLength, 512);
}

TEST (SpectrogramInTheWindow, TheTabShowsTheSelectedMeasurement)
{
    DarkLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    {
        ImpulseResponseView view;
        view.setOutcome (toneOutcome ({ toneHz }));
        EXPECT_EQ (view.analysisTabs.getTabNames()[ImpulseResponseView::spectrogramTab], "Spectrogram");

        // Computed only once its tab is up.
        EXPECT_FALSE (view.spectrogramView.isComputing());
        view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::spectrogramTab);
        EXPECT_TRUE (view.spectrogramView.isComputing());
        ASSERT_TRUE (MessagePump::until ([&view]
                                         { return ! view.spectrogramView.isComputing(); }));
        ASSERT_NE (view.spectrogramView.getSpectrogram(), nullptr);
        EXPECT_GT (view.spectrogramView.getPlotArea().getWidth(), 300);

        // A second measurement selected is the one shown.
        const auto second = toneOutcome ({ otherToneHz });
        view.setOutcome (second);
        EXPECT_TRUE (view.spectrogramView.isComputing());
        ASSERT_TRUE (MessagePump::until ([&view]
                                         { return ! view.spectrogramView.isComputing(); }));
        const auto& s = *view.spectrogramView.getSpectrogram();
        EXPECT_NEAR (s.levelDb (s.nearestFrame (165.0), s.nearestBin (otherToneHz)), 0.0f, 1.0e-3f);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
