#pragma once

#include "engine/TimeFrequencyMap.h"
#include "ui/JobRunner.h"
#include "ui/MeasurementOutcome.h"
#include "ui/ResponsePlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

//==============================================================================
/** One channel of a measurement's IR as a spectrogram: its level in dB (re
    the loudest bin) as a colour image against time (ms, linear, from a
    little before the direct sound) and frequency (Hz, logarithmic), with a
    colour scale in dB and a readout of time, frequency and level under the
    pointer.

    The short-time transform runs on a background job, only while the view is
    visible, and again only when the measurement or the channel changes; the
    image is drawn from it once per spectrogram and size, not per paint.

    Message thread only; it only reads the shared outcome.
*/
class TimeFrequencyView : public juce::Component
{
public:
    TimeFrequencyView();
    ~TimeFrequencyView() override;

    /** Shows a measurement from its first channel; the same one again
        changes nothing, null shows none.
    */
    void setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome);

    /** Shows another channel of the measurement (the channel box does it too). */
    void setChannel (int newChannel);
    int getChannel() const noexcept { return channel; }

    /** The spectrogram shown; null while it is computed or when there is none. */
    std::shared_ptr<const TimeFrequencyMap> getSpectrogram() const noexcept { return spectrogram; }

    /** True from asking for a spectrogram until it is shown. */
    bool isComputing() const noexcept { return computing; }

    /** How often the image has been drawn from a spectrogram. */
    int getImageBuilds() const noexcept { return imageBuilds; }

    /** The times the view covers for a channel, in ms: from a little before
        its direct sound to where the response has decayed (as the envelope
        shows it), at least a few windows long.
    */
    static juce::Range<double> timeRangeMs (const MeasurementOutcome& shown, int channel);

    /** The levels the colour scale spans, in dB: the floor to 0. */
    static constexpr double floorDb = TimeFrequencyMap::defaultFloorDb;

    //==============================================================================
    const ResponsePlot::Axis& getTimeAxis() const noexcept { return timeAxis; }
    const ResponsePlot::Axis& getFrequencyAxis() const noexcept { return frequencyAxis; }

    /** The image's area, and the colour scale's bar, in the view's coordinates. */
    juce::Rectangle<int> getPlotArea() const;
    juce::Rectangle<int> getScaleArea() const;

    /** Where a time and frequency land, and what lies at a point. */
    juce::Point<float> toPosition (double ms, double hz) const;
    juce::Point<double> toValues (juce::Point<float> position) const;

    /** The readout at a point of the image: "12.50 ms, 600 samples",
        "1000 Hz" and the level there ("-23.4 dB"); empty outside the image
        or with no spectrogram.
    */
    juce::StringArray readoutAt (juce::Point<float> position) const;

    /** Zooms about a point of the image: a factor below 1 zooms in (each
        axis's span shrinks by it), above 1 out, never past the whole
        spectrogram nor below a thousandth of it; the point's values stay
        under it. The mouse wheel does it; a drag pans (panBy), a
        double-click shows the whole again (resetView).
    */
    void zoomAbout (juce::Point<float> position, double factor);
    void panBy (juce::Point<float> distance);
    void resetView();

    /** Where the readout is taken; none when the pointer is away. The mouse sets it; tests may too. */
    void setCursor (std::optional<juce::Point<float>> position);
    std::optional<juce::Point<float>> getCursor() const noexcept { return cursor; }

    juce::ComboBox channelCombo;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void startIfWanted();
    void received (std::shared_ptr<const TimeFrequencyMap> result, juce::uint64 forRequest);
    void setAxes();
    void rebuildImage();
    void rebuildImageIfResized();
    void paintScale (juce::Graphics& g) const;
    void paintReadout (juce::Graphics& g) const;

    std::shared_ptr<const MeasurementOutcome> outcome;
    int channel = 0;
    std::shared_ptr<const TimeFrequencyMap> spectrogram;
    ResponsePlot::Axis timeAxis { 0.0, 1.0, false, "ms" }, frequencyAxis { 20.0, 20000.0, true, "Hz" };

    /** The whole spectrogram's axes, which zooming stays within, and where a drag began. */
    ResponsePlot::Axis homeTime = timeAxis, homeFrequency = frequencyAxis, dragTime, dragFrequency;

    void showAxes (const ResponsePlot::Axis& time, const ResponsePlot::Axis& frequency);

    /** A request not yet started (the view was hidden), and the latest one:
        results of earlier requests are dropped.
    */
    bool wanted = false, computing = false;
    juce::uint64 request = 0;

    juce::Image image;
    int imageBuilds = 0;
    std::optional<juce::Point<float>> cursor;

    JobRunner jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeFrequencyView)
};
