#include "ui/ImpulseResponseView.h"

#include <cmath>

namespace
{
constexpr double envelopeFloorDb = -90.0;
constexpr double magnitudeFloorDb = -150.0;
constexpr double magnitudeRangeDb = 72.0;
}

//==============================================================================
double ImpulseResponseView::envelopeSpanMs (const MeasurementOutcome& shown, double lengthMs)
{
    // Up to where the last channel has decayed by 60 dB, with room after it:
    // the decay is what matters, and the noise after it would squeeze it.
    auto decayedMs = 0.0;

    for (const auto& c : shown.channels)
        for (size_t i = c.envelopeDb.size(); i-- > 0;)
            if (c.envelopeDb[i] > -60.0f)
            {
                decayedMs = juce::jmax (decayedMs, (double) (i + 1) * c.envelopeStepMs);
                break;
            }

    return juce::jlimit (juce::jmin (20.0, lengthMs), juce::jmax (1.0, lengthMs), 1.5 * decayedMs + 10.0);
}

ImpulseResponseView::ImpulseResponseView()
{
    headingLabel.setFont (juce::FontOptions (15.0f));
    harmonicsLabel.setFont (juce::FontOptions (13.0f));
    warningsLabel.setFont (juce::FontOptions (13.0f));
    warningsLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffa500));

    envelopePlot.setTitle ("Envelope");
    magnitudePlot.setTitle ("Magnitude response");

    smoothingLabel.setText ("Smoothing", juce::dontSendNotification);
    smoothingLabel.setFont (juce::FontOptions (13.0f));
    smoothingLabel.setJustificationType (juce::Justification::centredRight);
    smoothingCombo.addItem ("None", 1);
    smoothingCombo.addItem ("1/12 octave", 2);
    smoothingCombo.addItem ("1/3 octave", 3);
    smoothingCombo.setSelectedItemIndex (MeasurementOutcome::twelfthOctave, juce::dontSendNotification);
    smoothingCombo.onChange = [this]
    { showMagnitude(); };

    exportImpulseResponseButton.onClick = [this]
    {
        if (onExportImpulseResponse != nullptr)
            onExportImpulseResponse();
    };
    exportRecordingButton.onClick = [this]
    {
        if (onExportRecording != nullptr)
            onExportRecording();
    };

    for (auto* child : std::initializer_list<juce::Component*> { &headingLabel, &envelopePlot, &magnitudePlot, &smoothingLabel, &smoothingCombo, &harmonicsLabel, &warningsLabel, &exportImpulseResponseButton, &exportRecordingButton, &analysisTabs })
        addAndMakeVisible (child);

    setOutcome (nullptr);
    setSize (960, 680);
}

juce::Colour ImpulseResponseView::channelColour (int channel)
{
    return channel == 0 ? juce::Colour (0xff90ee90) : juce::Colour (0xff64b5f6);
}

void ImpulseResponseView::setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome)
{
    outcome = std::move (newOutcome);
    analysisTabs.setOutcome (outcome);

    const auto hasOutcome = outcome != nullptr;
    exportImpulseResponseButton.setEnabled (hasOutcome);
    exportRecordingButton.setEnabled (hasOutcome);

    if (! hasOutcome)
    {
        headingLabel.setText ("No impulse response yet.", juce::dontSendNotification);
        harmonicsLabel.setText ({}, juce::dontSendNotification);
        warningsLabel.setText ({}, juce::dontSendNotification);
        envelopePlot.setCurves ({});
        envelopePlot.setMarkers ({});
        magnitudePlot.setCurves ({});
        return;
    }

    const auto& response = outcome->response;
    const auto numChannels = (int) outcome->channels.size();
    const auto lengthMs = 1000.0 * response.impulseResponse.getNumSamples() / response.sampleRate;

    juce::StringArray heading;
    heading.add (outcome->origin);
    heading.add (juce::String (juce::roundToInt (response.sampleRate)) + " Hz");
    heading.add (juce::String (numChannels) + (numChannels == 1 ? " channel" : " channels"));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto& c = outcome->channels[(size_t) channel];
        heading.add ("ch " + juce::String (channel + 1) + ": direct sound " + juce::String (c.directMs, 2) + " ms, peak " + juce::String (c.peakDbfs, 1) + " dBFS");
    }

    headingLabel.setText (heading.joinIntoString ("   "), juce::dontSendNotification);

    std::vector<ResponsePlot::Curve> envelopes;
    std::vector<ResponsePlot::Marker> markers;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto& c = outcome->channels[(size_t) channel];
        ResponsePlot::Curve curve;
        curve.colour = channelColour (channel);
        curve.name = "Channel " + juce::String (channel + 1);
        curve.y = c.envelopeDb;
        curve.x.resize (c.envelopeDb.size());

        for (size_t i = 0; i < curve.x.size(); ++i)
            curve.x[i] = (double) i * c.envelopeStepMs;

        envelopes.push_back (std::move (curve));
        markers.push_back ({ c.directMs, "direct " + juce::String (c.directMs, 2) + " ms", channelColour (channel).brighter (0.4f) });
    }

    envelopePlot.setAxes ({ 0.0, envelopeSpanMs (*outcome, lengthMs), false, "ms" }, { envelopeFloorDb, 5.0, false, "dB" });
    envelopePlot.setCurves (std::move (envelopes));
    envelopePlot.setMarkers (std::move (markers));

    const auto* grid = numChannels > 0 && ! outcome->channels.front().frequencies.empty() ? &outcome->channels.front().frequencies : nullptr;
    const auto low = grid != nullptr ? grid->front() : 20.0;
    const auto high = grid != nullptr ? juce::jmax (low * 2.0, grid->back()) : 20000.0;
    // From a little above the loudest level down by the range, in steps of 6 dB.
    auto loudest = -200.0f;

    for (const auto& c : outcome->channels)
        for (const auto level : c.magnitudeDb[MeasurementOutcome::none])
            loudest = juce::jmax (loudest, level);

    const auto top = 6.0 * std::ceil ((juce::jmax ((double) loudest, magnitudeFloorDb) + 3.0) / 6.0);
    magnitudePlot.setAxes ({ low, high, true, "Hz" }, { top - magnitudeRangeDb, top, false, "dB" });
    showMagnitude();

    if (response.exponential && ! response.harmonics.empty())
    {
        juce::StringArray levels;

        for (const auto& harmonic : response.harmonics)
        {
            juce::StringArray perChannel;

            for (const auto level : harmonic.levelDb)
                perChannel.add (juce::String (level, 1));

            levels.add ("H" + juce::String (harmonic.order) + " " + perChannel.joinIntoString (" / ") + " dB");
        }

        harmonicsLabel.setText ("Harmonic distortion (re the linear response): " + levels.joinIntoString (",  "), juce::dontSendNotification);
    }
    else
    {
        harmonicsLabel.setText ("Harmonic distortion: only an exponential sweep separates the harmonics.", juce::dontSendNotification);
    }

    warningsLabel.setText (response.warnings.isEmpty() ? juce::String ("No warnings.")
                                                       : "Warnings: " + response.warnings.joinIntoString (" | "),
                           juce::dontSendNotification);
}

void ImpulseResponseView::showMagnitude()
{
    if (outcome == nullptr)
        return;

    const auto smoothing = juce::jlimit (0, (int) MeasurementOutcome::numSmoothings - 1, smoothingCombo.getSelectedItemIndex());
    std::vector<ResponsePlot::Curve> magnitudes;

    for (size_t channel = 0; channel < outcome->channels.size(); ++channel)
    {
        const auto& c = outcome->channels[channel];
        magnitudes.push_back ({ c.frequencies, c.magnitudeDb[(size_t) smoothing], channelColour ((int) channel), "Channel " + juce::String ((int) channel + 1) });
    }

    magnitudePlot.setCurves (std::move (magnitudes));
}

//==============================================================================
void ImpulseResponseView::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, false));
}

void ImpulseResponseView::resized()
{
    auto area = getLocalBounds().reduced (8);

    headingLabel.setBounds (area.removeFromTop (26));

    auto buttons = area.removeFromBottom (36);
    exportImpulseResponseButton.setBounds (buttons.removeFromLeft (120));
    buttons.removeFromLeft (8);
    exportRecordingButton.setBounds (buttons.removeFromLeft (150));
    area.removeFromBottom (8);

    warningsLabel.setBounds (area.removeFromBottom (22));
    harmonicsLabel.setBounds (area.removeFromBottom (22));

    analysisTabs.setBounds (area.removeFromRight (area.getWidth() * 2 / 5));
    area.removeFromRight (8);

    auto top = area.removeFromTop (area.getHeight() / 2);
    envelopePlot.setBounds (top);

    magnitudePlot.setBounds (area);
    auto comboRow = area.removeFromTop (24).removeFromRight (240);
    smoothingCombo.setBounds (comboRow.removeFromRight (140).reduced (0, 1));
    smoothingLabel.setBounds (comboRow);
}
