// The Impulse Response window's analyses: the room-acoustics table and decay
// plot, the distortion curves, and their place beside the plots.

#include "engine/SweepGenerator.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
/** A measurement of y = room ⊛ (x + a x²), as the workflow makes it: the
    room an exponentially decaying noise (T = 0.6 s) after a direct sound, or
    the direct sound alone.
*/
std::shared_ptr<const MeasurementOutcome> measure (float a, bool reverberant)
{
    SweepParameters parameters;
    parameters.sweepSeconds = 2.0;
    parameters.postSilenceSeconds = 1.0;
    const auto sweep = SweepGenerator::generate (parameters);

    std::mt19937 generator (4);
    std::normal_distribution<float> gauss;
    std::vector<float> room (reverberant ? 24000 : 1);

    for (size_t i = 0; i < room.size(); ++i)
        room[i] = 0.05f * gauss (generator) * std::pow (10.0f, -3.0f * (float) i / 48000.0f / 0.6f);

    room[0] = 0.5f;
    const auto length = sweep.sweep.getNumSamples();
    std::vector<float> driven ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        const auto x = sweep.sweep.getSample (0, i);
        driven[(size_t) i] = x + a * x * x;
    }

    // Direct form: the room is short enough, and this stays independent of the engine's transforms.
    juce::AudioBuffer<float> recording (1, length);
    auto* y = recording.getWritePointer (0);

    for (int i = 0; i < length; ++i)
    {
        double sum = 0.0;

        for (int j = 0; j <= juce::jmin (i, (int) room.size() - 1); j += 1)
            sum += (double) room[(size_t) j] * driven[(size_t) (i - j)];

        y[i] = (float) sum;
    }

    auto response = Deconvolver::deconvolve (recording, 48000.0, sweep.sweep, sweep.inverse, 48000.0, {});
    EXPECT_FALSE (response.failure) << response.failure->message;
    return MeasurementOutcome::make ("Test room", std::move (response), std::move (recording), 48000.0, {}, &sweep.sweep, &sweep.inverse);
}
} // namespace

class AnalysisViews : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        outcome = measure (0.1f, true);
        distorting = measure (0.1f, false);
    }

    static void TearDownTestSuite()
    {
        outcome.reset();
        distorting.reset();
    }

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static std::shared_ptr<const MeasurementOutcome> outcome, distorting;
    DarkLookAndFeel lookAndFeel;
};

std::shared_ptr<const MeasurementOutcome> AnalysisViews::outcome;
std::shared_ptr<const MeasurementOutcome> AnalysisViews::distorting;

// The table holds broadband and every band of the chosen bandwidth, each
// cell the outcome's figure as the table writes it; the decay plot shows the
// chosen band's curve and its three lines; the CSV export is that table.
TEST_F (AnalysisViews, RoomAcousticsTableDecayAndCsv)
{
    RoomAcousticsView view;
    view.setSize (520, 600);
    view.setOutcome (outcome);

    const auto& octaves = outcome->roomAcoustics[0].front();
    ASSERT_EQ (octaves.bands.size(), 8u);
    ASSERT_EQ (view.table.getTableListBoxModel()->getNumRows(), 9);
    EXPECT_EQ (view.cellText (0, 1), "Broadband");
    EXPECT_EQ (view.cellText (1, 1), "63 Hz");
    EXPECT_EQ (view.cellText (5, 1), "1 kHz");
    EXPECT_EQ (view.cellText (5, 4), juce::String (*octaves.bands[4].values[RoomAcoustics::t30].value, 2));
    EXPECT_NEAR (view.cellText (5, 4).getDoubleValue(), 0.6, 0.05);
    EXPECT_EQ (view.cellText (0, 8), juce::String (juce::roundToInt (1000.0 * *octaves.broadband.values[RoomAcoustics::ts].value)));

    ASSERT_EQ (view.shownCurves.size(), 4u);
    EXPECT_EQ (view.shownCurves[0].name, "Schroeder decay");
    EXPECT_EQ (view.shownCurves[3].name, "T30");
    EXPECT_EQ (view.shownCurves[0].y.size(), octaves.broadband.decayDb.size());
    EXPECT_FLOAT_EQ (view.shownCurves[0].y.front(), 0.0f);

    view.table.selectRow (5);
    ASSERT_EQ (view.shownBand(), &octaves.bands[4]);
    EXPECT_EQ (view.bandCombo.getText(), "1 kHz");

    view.bandsCombo.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (view.table.getTableListBoxModel()->getNumRows(), 25);
    EXPECT_EQ (view.cellText (1, 1), "50 Hz");

    const auto file = juce::File::createTempFile (".csv");
    const auto written = view.exportCsv (file);
    ASSERT_TRUE (written.ok()) << written.failure().message;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().trim());
    file.deleteFile();
    ASSERT_EQ (lines.size(), 26);
    EXPECT_TRUE (lines[0].startsWith ("channel,band,centreHz,edt,t20,t30,c50,c80,d50,ts"));
    EXPECT_TRUE (lines[1].startsWith ("1,broadband,"));
}

// H2 .. H5 and the THD with their noise floors, named for the legend; the
// second harmonic where x + 0.1 x² puts it, in dB and in %.
TEST_F (AnalysisViews, DistortionCurves)
{
    DistortionView view;
    view.setSize (520, 400);
    view.setOutcome (distorting);
    ASSERT_EQ (view.shownCurves.size(), 10u);
    EXPECT_EQ (view.shownCurves[0].name, "H2");
    EXPECT_EQ (view.shownCurves[4].name, "THD");
    EXPECT_EQ (view.shownCurves[5].name, "H2 noise floor");

    const auto& h2 = view.shownCurves[0];
    ASSERT_GT (h2.x.size(), 50u);
    const auto expected = 20.0 * std::log10 (0.1 * distorting->recording.getMagnitude (0, 0, distorting->recording.getNumSamples()) / 0.5 / 2.0);
    int checked = 0;

    for (size_t i = 0; i < h2.x.size(); ++i)
    {
        if (h2.x[i] < 100.0 || h2.x[i] > 5000.0)
            continue;

        EXPECT_NEAR (h2.y[i], expected, 1.0) << h2.x[i] << " Hz";
        ++checked;
    }

    EXPECT_GT (checked, 50);

    view.unitCombo.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (view.plot.getVerticalAxis().unit, "%");
    EXPECT_NEAR (view.shownCurves[0].y[h2.x.size() / 2], 100.0 * std::pow (10.0, expected / 20.0), 0.5);
}

// A linear sweep says why there is no distortion; the impulse-response view
// puts both analyses beside its plots, overlapping none of them.
TEST_F (AnalysisViews, BesideThePlotsAndSayingWhatIsMissing)
{
    ImpulseResponseView view;
    view.setSize (1200, 700);
    view.setOutcome (outcome);
    const auto names = view.analysisTabs.getTabNames();
    EXPECT_EQ (names[ImpulseResponseView::roomAcousticsTab], "Room acoustics");
    EXPECT_EQ (names[ImpulseResponseView::distortionTab], "Distortion");
    EXPECT_FALSE (view.analysisTabs.getBounds().intersects (view.envelopePlot.getBounds()));
    EXPECT_TRUE (view.getLocalBounds().contains (view.analysisTabs.getBounds()));

    auto response = outcome->response;
    response.exponential = false;
    const auto linear = MeasurementOutcome::make ("Linear", std::move (response), outcome->recording, 48000.0);
    DistortionView distortion;
    distortion.setOutcome (linear);
    EXPECT_TRUE (distortion.shownCurves.empty());
    EXPECT_EQ (distortion.messageLabel.getText(), "Distortion against frequency: only an exponential sweep separates the harmonics.");
}
