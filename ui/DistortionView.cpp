/*
 * Turns one channel of the shared outcome into distortion curves. setOutcome() stores the outcome
 * and refills the channel list; showCurves() then rebuilds curves, axes and message from the
 * stored outcome and the two combo boxes, whose changes run it too. With nothing to draw, it
 * leaves an empty plot and a message saying why.
 */
#include "ui/DistortionView.h"

#include "ui/DarkLookAndFeel.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace
{
/** H2 .. H5, then THD. */
constexpr int numCurves = DistortionAnalysis::numOrders + 1;
// showCurves() picks colours by curve number, so an added order without a colour stops the build
// here instead of reading past the array.
static_assert (std::size (DarkLookAndFeel::Palette::distortionCurves) == numCurves);
constexpr double floorDb = -120.0;
} // namespace

DistortionView::DistortionView()
{
    unitCombo.addItem ("dB", 1);
    unitCombo.addItem ("%", 2);
    unitCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    unitCombo.onChange = [this]
    { showCurves(); };
    channelCombo.onChange = [this]
    { showCurves(); };
    plot.setTitle ("Distortion against the fundamental's frequency");
    messageLabel.setFont (juce::FontOptions (12.0f));

    for (auto* child : std::initializer_list<juce::Component*> { &channelCombo, &unitCombo, &plot, &messageLabel })
        addAndMakeVisible (child);

    // Gives the empty view its axes and message.
    setOutcome (nullptr);
}

void DistortionView::setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome)
{
    outcome = std::move (newOutcome);
    // Cleared without notification, so that showCurves() runs once, after the list is complete.
    // The selection goes back to the first channel with a new outcome.
    channelCombo.clear (juce::dontSendNotification);

    if (outcome != nullptr)
        for (int c = 0; c < (int) outcome->distortion.size(); ++c)
            channelCombo.addItem ("Channel " + juce::String (c + 1), c + 1);

    // With an empty list nothing gets selected and the index stays -1, which showCurves() treats
    // as no channel.
    channelCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    showCurves();
}

void DistortionView::showCurves()
{
    shownCurves.clear();
    const auto channel = channelCombo.getSelectedItemIndex();
    const auto percent = unitCombo.getSelectedItemIndex() == 1;

    if (outcome == nullptr || channel < 0 || channel >= (int) outcome->distortion.size())
    {
        // An outcome without distortion for the channel brings its own reason.
        messageLabel.setText (outcome == nullptr ? juce::String ("No impulse response yet.") : outcome->noDistortionReason, juce::dontSendNotification);
        plot.setAxes ({ 20.0, 20000.0, true, "Hz" }, { floorDb, 0.0, false, "dB" });
        plot.setCurves ({});
        return;
    }

    const auto& points = outcome->distortion[(size_t) channel].points;
    // Only dB values are held at the floor; percentages pass as they are.
    auto toShown = [percent] (double db)
    { return (float) (percent ? DistortionAnalysis::percentOf (db) : juce::jmax (floorDb, db)); };
    auto highest = percent ? 0.0 : floorDb;

    // The first pass adds the measured curves and the second their noise floors, so curve k has
    // its floor at k + numCurves.
    for (int floor = 0; floor < 2; ++floor)
    {
        for (int k = 0; k < numCurves; ++k)
        {
            ResponsePlot::Curve curve;
            const auto isThd = k == DistortionAnalysis::numOrders;
            const juce::Colour colour (DarkLookAndFeel::Palette::distortionCurves[k]);
            curve.colour = floor == 0 ? colour : colour.darker (1.2f);
            // Index 0 is the second harmonic, hence k + 2.
            curve.name = (isThd ? juce::String ("THD") : "H" + juce::String (k + 2)) + (floor == 0 ? "" : " noise floor");

            for (const auto& p : points)
            {
                // THD is tested first because its k lies past the last harmonic.
                const auto& value = isThd ? (floor == 0 ? p.thdDb : p.thdNoiseDb)
                                          : (floor == 0 ? p.harmonicDb[(size_t) k] : p.harmonicNoiseDb[(size_t) k]);

                // A missing value adds neither x nor y, which keeps the two lists the same length.
                if (! value)
                    continue;

                curve.x.push_back (p.frequencyHz);
                curve.y.push_back (toShown (*value));
                highest = juce::jmax (highest, (double) curve.y.back());
            }

            shownCurves.push_back (std::move (curve));
        }
    }

    const auto low = points.empty() ? 20.0 : points.front().frequencyHz;
    // The first and last points are taken as the lowest and highest frequency, so points must be
    // in ascending order. The axis spans at least an octave: a single point at 1000 Hz gives 1000
    // to 2000 Hz, not an empty range.
    const auto high = points.empty() ? 20000.0 : juce::jmax (low * 2.0, points.back().frequencyHz);
    // dB: from the floor to a little above the loudest, in steps of 10 dB; %: from 0.
    const auto top = percent ? juce::jmax (0.1, highest * 1.1) : 10.0 * std::ceil ((highest + 5.0) / 10.0);
    // A loudest value of -37 dB gives a top of 10 * ceil (-3.2) = -30 and a bottom held at -120;
    // -12 dB gives 0 and -100. In %, a loudest of 2 gives 0 to 2.2.
    plot.setAxes ({ low, high, true, "Hz" }, { percent ? 0.0 : juce::jmax (floorDb, top - 100.0), top, false, percent ? "%" : "dB" });
    plot.setCurves (shownCurves);
    messageLabel.setText ("H2 blue, H3 green, H4 yellow, H5 violet, THD red; darker: their noise floors.", juce::dontSendNotification);
}

void DistortionView::resized()
{
    auto area = getLocalBounds().reduced (4);
    auto top = area.removeFromTop (26);
    channelCombo.setBounds (top.removeFromLeft (100).reduced (0, 2));
    top.removeFromLeft (6);
    unitCombo.setBounds (top.removeFromLeft (70).reduced (0, 2));
    messageLabel.setBounds (area.removeFromBottom (22));
    plot.setBounds (area);
}
