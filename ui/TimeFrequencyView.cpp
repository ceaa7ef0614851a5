/*
 * Turns one channel of a measurement into a time and frequency map on a background job, colours a
 * plot-sized image from it, and draws that image with ticks, a dB scale and a pointer readout. A
 * new outcome or channel raises the request number, resets the axes and asks for a job, which
 * startIfWanted launches only while the view is visible. The job's result comes back to received
 * on the message thread, where it is kept only if its number is still the latest. Zooming and
 * panning change only the shown axes within the home axes, so they recolour the image from the
 * existing map and need no new transform.
 */
#include "ui/TimeFrequencyView.h"

#include "engine/LogText.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseView.h"

#include <array>
#include <cmath>

namespace
{
// Pixels around the plot; getPlotArea takes these off the view's bounds. The right margin adds up
// to 10 + 12 + 36 = 58, holding the gap, the colour bar and its labels.
constexpr int leftMargin = 48;
constexpr int topMargin = 24;
constexpr int bottomMargin = 36;
constexpr int scaleGap = 10;
constexpr int scaleWidth = 12;
constexpr int scaleLabelsWidth = 36;
constexpr int rightMargin = scaleGap + scaleWidth + scaleLabelsWidth;
constexpr int labelHeight = 14;
constexpr int tickLength = 4;
constexpr float labelFontHeight = 11.0f;
constexpr double scaleStepDb = 20.0;

/** How far before the direct sound the image begins: enough to show what
    comes before it (a filter's pre-ringing, noise) without squeezing it.
*/
constexpr double beforeDirectMs = 5.0;

/** A short span (a loudspeaker's first few ms) gets shorter steps between
    frames than the rate's, down to a sample, so that it has about as many
    frames as the image has columns rather than a few wide blocks; a long IR
    (seconds of reverberation) gets longer ones: more than maxFrames are more
    columns than any screen has, and only cost memory and time.
*/
constexpr juce::int64 wantedFrames = 1024;
constexpr juce::int64 maxFrames = 4096;

using Axis = ResponsePlot::Axis;

/** One notch of a mouse wheel (as JUCE reports it) zooms to four fifths of the span. */
constexpr double wheelPerNotch = 0.25;
constexpr double zoomPerNotch = 0.8;
// The smallest share of the home span that a view may have: a home of 1000 ms can be zoomed down
// to 1 ms.
constexpr double narrowestSpan = 1.0e-3;

/** An axis's span in its own measure (a ratio's logarithm for a log axis). */
double spanOf (const Axis& axis)
{
    // A log axis needs both ends above 0; setAxes keeps the lowest frequency at 1 Hz or more.
    return axis.logarithmic ? std::log (axis.maximum / axis.minimum) : axis.maximum - axis.minimum;
}

/** The view moved and sized to lie within the home axis, its span between a
    thousandth of the home's and the whole.
*/
Axis within (const Axis& home, double minimumProportion, double spanProportion)
{
    // The span is limited first, so that 1 - span can't fall below 0 as the upper limit of the
    // next line. A view pushed past an end slides back instead of shrinking: span 0.25 with
    // minimum 0.9 gives minimum 0.75.
    spanProportion = juce::jlimit (narrowestSpan, 1.0, spanProportion);
    minimumProportion = juce::jlimit (0.0, 1.0 - spanProportion, minimumProportion);
    auto result = home;
    result.minimum = home.valueAt (minimumProportion);
    result.maximum = home.valueAt (minimumProportion + spanProportion);
    return result;
}

Axis zoomed (const Axis& view, const Axis& home, double proportion, double factor)
{
    const auto span = spanOf (view) / spanOf (home);
    // Limited here as well as in within, because the new minimum is worked out from this span.
    // With an unlimited one, zooming on at the narrowest span would make the view creep sideways.
    const auto newSpan = juce::jlimit (narrowestSpan, 1.0, span * factor);
    const auto pivot = home.proportionOf (view.valueAt (proportion));
    return within (home, pivot - proportion * newSpan, newSpan);
}

// The proportion is a share of the current view, so it is scaled by the view's span to become a
// share of home: half a view at span 0.2 moves by 0.1. On a log axis equal moves are equal
// frequency ratios.
Axis shifted (const Axis& view, const Axis& home, double proportion)
{
    const auto span = spanOf (view) / spanOf (home);
    return within (home, home.proportionOf (view.minimum) + proportion * span, span);
}

juce::Font labelFont() { return juce::Font (juce::FontOptions (labelFontHeight)); }

// Rounded up with 4 pixels to spare, so that text drawn into a box of this width fits.
int textWidth (const juce::String& text)
{
    return juce::roundToInt (std::ceil (juce::GlyphArrangement::getStringWidth (labelFont(), text))) + 4;
}

juce::String frequencyText (double hz)
{
    return (hz >= 100.0 ? juce::String (juce::roundToInt (hz)) : LogText::decimal (hz, 1)) + " Hz";
}

/** The level map as a table, one colour per 256th of the scale. */
const std::array<juce::PixelRGB, 256>& levelColours()
{
    // Built on the first call and kept, so that rebuildImage does one table lookup per pixel
    // rather than a colour computation.
    static const auto table = []
    {
        std::array<juce::PixelRGB, 256> colours;

        for (size_t i = 0; i < colours.size(); ++i)
        {
            // Dividing by 255, not 256, makes the first entry the map's 0 and the last its 1.
            const auto c = DarkLookAndFeel::Palette::levelMap ((float) i / (float) (colours.size() - 1));
            colours[i].setARGB (255, c.getRed(), c.getGreen(), c.getBlue());
        }

        return colours;
    }();
    return table;
}

// The floor maps to 0 and 0 dB to 1, with levels beyond either end held there. If the floor were
// -80 dB, a level of -20 dB would give 60 / 80 = 0.75. The image and the scale's labels both use
// this, which keeps them in agreement.
float proportionOfLevel (double db)
{
    return (float) juce::jlimit (0.0, 1.0, (db - TimeFrequencyView::floorDb) / -TimeFrequencyView::floorDb);
}
}

//==============================================================================
TimeFrequencyView::TimeFrequencyView()
{
    // paint fills only the plot area, so the parent has to be drawn behind the margins.
    setOpaque (false);
    channelCombo.setTitle ("Spectrogram channel");
    // With nothing selected the index is -1, which setChannel turns away.
    channelCombo.onChange = [this]
    { setChannel (channelCombo.getSelectedItemIndex()); };
    // Added hidden: setOutcome shows it once there is more than one channel to choose from.
    addChildComponent (channelCombo);
}

TimeFrequencyView::~TimeFrequencyView()
{
    // Jobs are ended before the members go. A result already posted to the message thread finds
    // its SafePointer null and is dropped.
    jobs.cancelAndJoin();
}

// The sample rate must be above 0, as it is a divisor; setAxes checks it before calling. With the
// direct sound at 12 ms the range starts at 7 ms, and at 3 ms it starts at 0.
juce::Range<double> TimeFrequencyView::timeRangeMs (const MeasurementOutcome& shown, int forChannel)
{
    const auto& response = shown.response;
    const auto lengthMs = 1000.0 * response.impulseResponse.getNumSamples() / response.sampleRate;
    // A channel without an entry in the outcome's channels is taken to have its direct sound at 0
    // ms.
    const auto directMs = juce::isPositiveAndBelow (forChannel, (int) shown.channels.size()) ? shown.channels[(size_t) forChannel].directMs : 0.0;
    const auto windowMs = 1000.0 * TimeFrequencyMap::framingFor (response.sampleRate).windowLength / response.sampleRate;
    const auto start = juce::jmax (0.0, directMs - beforeDirectMs);
    const auto end = juce::jmax (start + 4.0 * windowMs, ImpulseResponseView::envelopeSpanMs (shown, lengthMs));
    return { start, end };
}

void TimeFrequencyView::setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome)
{
    // Compares pointers, not contents: an equal measurement in another object counts as new and
    // resets the view.
    if (newOutcome == outcome)
        return;

    outcome = std::move (newOutcome);
    // The box is refilled without notifications, since its onChange would call setChannel halfway
    // through the switch.
    channelCombo.clear (juce::dontSendNotification);
    const auto numChannels = outcome != nullptr ? outcome->response.impulseResponse.getNumChannels() : 0;

    for (int c = 0; c < numChannels; ++c)
        channelCombo.addItem ("Channel " + juce::String (c + 1), c + 1);

    channelCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    channelCombo.setVisible (numChannels > 1);
    channel = 0;
    // Raised even when the new outcome is null and no job follows, so that a result still on its
    // way for the old measurement is recognised as out of date.
    ++request;
    wanted = outcome != nullptr;
    // Has to be cleared here, because received drops the outdated result without touching this
    // flag.
    computing = false;
    spectrogram.reset();
    image = {};
    // Must come before startIfWanted, which takes the span to transform from homeTime.
    setAxes();
    startIfWanted();
    repaint();
}

void TimeFrequencyView::setChannel (int newChannel)
{
    // Out-of-range channels and the current one are ignored, so picking the same channel again
    // keeps the zoom and the spectrogram.
    if (outcome == nullptr || newChannel == channel || ! juce::isPositiveAndBelow (newChannel, outcome->response.impulseResponse.getNumChannels()))
        return;

    channel = newChannel;
    channelCombo.setSelectedItemIndex (channel, juce::dontSendNotification);
    ++request;
    wanted = true;
    spectrogram.reset();
    image = {};
    setAxes();
    startIfWanted();
    repaint();
}

// Sets both the shown and the home axes, which also undoes any zoom. Without a measurement or a
// usable rate the previous axes stay.
void TimeFrequencyView::setAxes()
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (outcome == nullptr || ! (outcome->response.sampleRate > 0.0))
        return;

    const auto range = timeRangeMs (*outcome, channel);
    timeAxis = { range.getStart(), range.getEnd(), false, "ms" };

    // The sweep's band, where the response means something.
    const auto nyquist = outcome->response.sampleRate / 2.0;
    // The range used when the channel has no frequencies of its own.
    auto low = 20.0, high = nyquist;

    if (juce::isPositiveAndBelow (channel, (int) outcome->channels.size()) && ! outcome->channels[(size_t) channel].frequencies.empty())
    {
        low = outcome->channels[(size_t) channel].frequencies.front();
        high = juce::jmin (nyquist, outcome->channels[(size_t) channel].frequencies.back());
    }

    // Keeping the low end at or below half of Nyquist leaves room for the axis to span at least an
    // octave: at 48 kHz it is at most 12000 Hz, so twice that still doesn't pass 24000 Hz. The
    // lower limit of 1 Hz keeps the logarithm defined.
    low = juce::jlimit (1.0, nyquist / 2.0, low);
    frequencyAxis = { low, juce::jmax (2.0 * low, high), true, "Hz" };
    homeTime = timeAxis;
    homeFrequency = frequencyAxis;
}

// Zooming, panning and resetting end here. The map was computed over the whole home time span, so
// only the image has to be redrawn.
void TimeFrequencyView::showAxes (const ResponsePlot::Axis& time, const ResponsePlot::Axis& frequency)
{
    timeAxis = time;
    frequencyAxis = frequency;

    if (spectrogram != nullptr && isVisible())
        rebuildImage();

    repaint();
}

void TimeFrequencyView::zoomAbout (juce::Point<float> position, double factor)
{
    const auto area = getPlotArea().toFloat();

    // An empty area would mean dividing by zero below.
    if (area.isEmpty())
        return;

    // A point outside the plot acts like the nearest edge.
    const auto px = juce::jlimit (0.0, 1.0, (double) (position.x - area.getX()) / area.getWidth());
    // Measured up from the bottom, since y grows downwards while frequency grows upwards.
    const auto py = juce::jlimit (0.0, 1.0, (double) (area.getBottom() - position.y) / area.getHeight());
    showAxes (zoomed (timeAxis, homeTime, px, factor), zoomed (frequencyAxis, homeFrequency, py, factor));
}

void TimeFrequencyView::panBy (juce::Point<float> distance)
{
    const auto area = getPlotArea().toFloat();

    if (area.isEmpty())
        return;

    // The image follows the pointer: dragging 100 pixels right on a plot 400 wide shows times a
    // quarter of the view earlier, and dragging down brings higher frequencies in from the top.
    showAxes (shifted (timeAxis, homeTime, -(double) distance.x / area.getWidth()),
              shifted (frequencyAxis, homeFrequency, (double) distance.y / area.getHeight()));
}

void TimeFrequencyView::resetView()
{
    showAxes (homeTime, homeFrequency);
}

// Called after each change of outcome, channel or visibility. While the view is hidden the request
// stays wanted, and becoming visible starts it.
void TimeFrequencyView::startIfWanted()
{
    if (! wanted || ! isVisible() || outcome == nullptr)
        return;

    // Cleared before the rate check, so that a measurement without a usable rate isn't tried again
    // and paint stops announcing a computation.
    wanted = false;
    const auto rate = outcome->response.sampleRate;

    if (! (rate > 0.0))
        return;

    auto framing = TimeFrequencyMap::framingFor (rate);
    // Taken from the home axis, not the shown one, so that the map covers all that zooming and
    // panning can reach.
    const auto first = (juce::int64) std::llround (homeTime.minimum * rate / 1000.0);
    const auto end = (juce::int64) std::llround (homeTime.maximum * rate / 1000.0) + 1;
    const auto span = end - first;
    // The first term shortens the step for short spans, never below one sample or above the rate's
    // own hop; the second is the span divided by maxFrames, rounded up. A span of 4800 samples
    // gives 4800 / 1024 = 4 and a second term of 2, so the hop is 4 if the rate's hop is no
    // shorter. For 2,400,000 samples the second term is 586, which wins over any shorter hop.
    framing.hop = (int) juce::jmax (juce::jlimit ((juce::int64) 1, (juce::int64) framing.hop, span / wantedFrames), (span + maxFrames - 1) / maxFrames);

    // The last request's job, if still running, has nothing left to give.
    jobs.cancelRunning();
    computing = true;
    // Copied now, as the member may have moved on by the time the result arrives.
    const auto forRequest = request;
    juce::Component::SafePointer<TimeFrequencyView> safeThis (this);

    // The job holds its own shared pointer to the outcome, so the measurement outlives a switch to
    // another one, and it uses no member of the view off the message thread.
    const auto launched = jobs.launch ([safeThis, shown = outcome, forChannel = channel, rate, first, end, framing, forRequest]
                                       {
                                           auto result = std::make_shared<const TimeFrequencyMap> (TimeFrequencyMap::compute (shown->response.impulseResponse, forChannel, rate, first, end, framing, floorDb, JobRunner::cancellationOfThisJob()));
                                           // The view may be touched on the message thread only,
                                           // so the finished map is posted there; the lambda is
                                           // mutable so that it can pass the pointer on by moving
                                           // it.
                                           juce::MessageManager::callAsync ([safeThis, result = std::move (result), forRequest]() mutable
                                                                            {
                                                                                if (auto* view = safeThis.getComponent())
                                                                                    view->received (std::move (result), forRequest);
                                                                            }); });

    // A default-constructed map closes the request at once; otherwise computing would stay true
    // with no result to come.
    if (! launched)
        received (std::make_shared<const TimeFrequencyMap>(), forRequest);
}

void TimeFrequencyView::received (std::shared_ptr<const TimeFrequencyMap> result, juce::uint64 forRequest)
{
    // An older result leaves computing alone, because that flag now belongs to the newer request.
    if (forRequest != request)
        return;

    computing = false;
    spectrogram = std::move (result);
    rebuildImage();
    repaint();
}

void TimeFrequencyView::rebuildImage()
{
    const auto area = getPlotArea();

    // An invalid image makes paint show a message in its place.
    if (spectrogram == nullptr || spectrogram->isEmpty() || area.getWidth() < 2 || area.getHeight() < 2)
    {
        image = {};
        return;
    }

    const auto width = area.getWidth(), height = area.getHeight();
    // Frames are looked up once per column and bins once per row, which takes width + height
    // searches instead of width * height.
    std::vector<int> frames ((size_t) width), bins ((size_t) height);

    // Sampled at pixel centres: in a plot 400 wide, column 0 stands for 0.5 / 400 of the axis.
    for (int x = 0; x < width; ++x)
        frames[(size_t) x] = spectrogram->nearestFrame (timeAxis.valueAt ((x + 0.5) / width));

    // Row 0 is the top of the image and so gets the highest frequency.
    for (int y = 0; y < height; ++y)
        bins[(size_t) y] = spectrogram->nearestBin (frequencyAxis.valueAt (1.0 - (y + 0.5) / height));

    // A software RGB image gives direct access to pixels laid out as PixelRGB, which the cast
    // below relies on. It needn't be cleared, since the loops write each pixel.
    image = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto& colours = levelColours();

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto level = spectrogram->levelDb (frames[(size_t) x], bins[(size_t) y]);
            // Rounds to the nearest of the 256 colours: a proportion of 0.75 gives 191.25, so
            // entry 191.
            const auto& colour = colours[(size_t) juce::roundToInt (proportionOfLevel (level) * (float) (colours.size() - 1))];
            reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))->set (colour);
        }
    }

    ++imageBuilds;
}

//==============================================================================
juce::Rectangle<int> TimeFrequencyView::getPlotArea() const
{
    // The one source of the plot's geometry for drawing, mouse handling and the image's size. A
    // view of 800 by 400 leaves 694 by 340.
    auto area = getLocalBounds();
    area.removeFromLeft (leftMargin);
    area.removeFromRight (rightMargin);
    area.removeFromTop (topMargin);
    area.removeFromBottom (bottomMargin);
    return area;
}

juce::Rectangle<int> TimeFrequencyView::getScaleArea() const
{
    // Shares the plot's top and height, so the bar lines up with the image.
    const auto area = getPlotArea();
    return { area.getRight() + scaleGap, area.getY(), scaleWidth, area.getHeight() };
}

juce::Point<float> TimeFrequencyView::toPosition (double ms, double hz) const
{
    // Follows the shown axes, so positions change with zoom; values outside the view aren't held
    // to its edges.
    const auto area = getPlotArea().toFloat();
    return { area.getX() + (float) timeAxis.proportionOf (ms) * area.getWidth(),
             area.getBottom() - (float) frequencyAxis.proportionOf (hz) * area.getHeight() };
}

juce::Point<double> TimeFrequencyView::toValues (juce::Point<float> position) const
{
    // The inverse of toPosition. The plot area must not be empty, as its size is a divisor.
    const auto area = getPlotArea().toFloat();
    return { timeAxis.valueAt ((double) (position.x - area.getX()) / area.getWidth()),
             frequencyAxis.valueAt ((double) (area.getBottom() - position.y) / area.getHeight()) };
}

juce::StringArray TimeFrequencyView::readoutAt (juce::Point<float> position) const
{
    // An empty area contains no point, so this check also protects the divisions in toValues.
    if (spectrogram == nullptr || spectrogram->isEmpty() || ! getPlotArea().toFloat().contains (position))
        return {};

    const auto values = toValues (position);
    // The level is that of the nearest frame and bin, while the time and frequency given are the
    // pointer's own.
    const auto level = spectrogram->levelDb (spectrogram->nearestFrame (values.x), spectrogram->nearestBin (values.y));
    // Counted from the start of the impulse response, not from the view's left edge: 10 ms at
    // 44100 Hz is 441 samples.
    const auto samples = juce::roundToInt (values.x * spectrogram->sampleRate / 1000.0);
    return { LogText::decimal (values.x, 2) + " ms, " + juce::String (samples) + " samples", frequencyText (values.y), LogText::decimal (level, 1) + " dB" };
}

void TimeFrequencyView::setCursor (std::optional<juce::Point<float>> position)
{
    cursor = position;
    repaint();
}

//==============================================================================
void TimeFrequencyView::paint (juce::Graphics& g)
{
    const auto area = getPlotArea();

    if (area.getWidth() < 4 || area.getHeight() < 4)
        return;

    const auto text = findColour (juce::Label::textColourId);
    const auto frame = juce::Colour (DarkLookAndFeel::Palette::plotFrame);

    g.setFont (juce::FontOptions (13.0f).withStyle ("Bold"));
    g.setColour (text);
    g.drawText ("Spectrogram", getLocalBounds().removeFromTop (topMargin).withTrimmedLeft (leftMargin), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (DarkLookAndFeel::Palette::plotBackground));
    g.fillRect (area);

    if (image.isValid())
    {
        g.drawImageAt (image, area.getX(), area.getY());
    }
    else
    {
        // A wanted request counts as computing, since it is only waiting to be started.
        const auto message = outcome == nullptr    ? juce::String ("No impulse response yet.")
                             : computing || wanted ? juce::String ("Computing the spectrogram...")
                                                   : juce::String ("No spectrogram: the response is empty.");
        g.setFont (juce::FontOptions (13.0f));
        g.setColour (text.withAlpha (0.8f));
        g.drawText (message, area, juce::Justification::centred, true);
    }

    // Ticks outside the frame rather than a grid: a grid would hide the image.
    g.setFont (labelFont());
    // The last label drawn. Each tick gets its mark, but a label that would overlap this one is
    // left out.
    juce::Rectangle<int> lastLabel;

    // The unit has a line of its own under the tick labels: they end 17 pixels below the plot and
    // it starts at 18.
    const auto unitBox = juce::Rectangle<int> (area.getRight() - textWidth ("ms"), area.getBottom() + 4 + labelHeight, textWidth ("ms"), labelHeight);
    g.setColour (text);
    g.drawText ("ms", unitBox, juce::Justification::centred, false);
    g.drawText ("Hz", juce::Rectangle<int> (0, 2, leftMargin - 6, labelHeight - 1), juce::Justification::centredRight, false);

    for (const auto tick : ResponsePlot::ticksFor (timeAxis))
    {
        // Only x is used here, so any frequency on the axis would do.
        const auto x = juce::roundToInt (toPosition (tick, frequencyAxis.minimum).x);
        const auto label = ResponsePlot::tickLabel (timeAxis, tick);
        const juce::Rectangle<int> box (x - textWidth (label) / 2, area.getBottom() + 3, textWidth (label), labelHeight);
        g.setColour (frame);
        g.drawVerticalLine (x, (float) area.getBottom(), (float) (area.getBottom() + tickLength));

        if (! box.intersects (lastLabel) && ! box.intersects (unitBox))
        {
            g.setColour (text.withAlpha (0.8f));
            g.drawText (label, box, juce::Justification::centred, false);
            lastLabel = box;
        }
    }

    lastLabel = {};

    for (const auto tick : ResponsePlot::ticksFor (frequencyAxis))
    {
        const auto y = juce::roundToInt (toPosition (timeAxis.minimum, tick).y);
        const auto label = ResponsePlot::tickLabel (frequencyAxis, tick);
        const juce::Rectangle<int> box (0, y - labelHeight / 2, leftMargin - 6, labelHeight);
        g.setColour (frame);
        g.drawHorizontalLine (y, (float) (area.getX() - tickLength), (float) area.getX());

        // Labels starting in the top 14 pixels are skipped, because the unit is written there.
        if (! box.intersects (lastLabel) && box.getY() >= labelHeight)
        {
            g.setColour (text.withAlpha (0.8f));
            g.drawText (label, box, juce::Justification::centredRight, false);
            lastLabel = box;
        }
    }

    // Drawn after the image, which would otherwise cover the frame.
    g.setColour (frame);
    g.drawRect (area);

    paintScale (g);
    paintReadout (g);
}

void TimeFrequencyView::paintScale (juce::Graphics& g) const
{
    const auto scale = getScaleArea();
    const auto text = findColour (juce::Label::textColourId);

    for (int y = scale.getY(); y < scale.getBottom(); ++y)
    {
        // Runs from 1 on the top row to 0 on the bottom one; the lower limit of 1 avoids dividing
        // by zero for a bar one pixel high.
        const auto proportion = 1.0f - (float) (y - scale.getY()) / (float) juce::jmax (1, scale.getHeight() - 1);
        g.setColour (DarkLookAndFeel::Palette::levelMap (proportion));
        g.drawHorizontalLine (y, (float) scale.getX(), (float) scale.getRight());
    }

    g.setColour (juce::Colour (DarkLookAndFeel::Palette::plotFrame));
    g.drawRect (scale);

    g.setFont (labelFont());
    g.setColour (text);
    g.drawText ("dB", juce::Rectangle<int> (scale.getX() - 4, 2, scaleWidth + scaleLabelsWidth, labelHeight - 1), juce::Justification::centredLeft, false);

    // The small tolerance keeps the floor's own label if the subtractions leave a rounding error.
    for (auto db = 0.0; db >= floorDb - 1.0e-9; db -= scaleStepDb)
    {
        // The reverse of the row to proportion formula above, so each label sits beside its
        // colour: 0 dB falls on the top row.
        const auto y = scale.getBottom() - 1 - juce::roundToInt (proportionOfLevel (db) * (float) (scale.getHeight() - 1));
        g.setColour (text.withAlpha (0.8f));
        g.drawText (juce::String (juce::roundToInt (db)), juce::Rectangle<int> (scale.getRight() + 3, y - labelHeight / 2, scaleLabelsWidth - 3, labelHeight), juce::Justification::centredLeft, false);
    }
}

void TimeFrequencyView::paintReadout (juce::Graphics& g) const
{
    if (! cursor.has_value())
        return;

    // Taken afresh at each paint, so the text follows zooming and a newly arrived spectrogram
    // under a resting pointer.
    const auto lines = readoutAt (*cursor);

    if (lines.isEmpty())
        return;

    const auto area = getPlotArea();
    const auto at = cursor->roundToInt();
    // Restores the clip region when the method ends; the crosshair and box are held to the plot.
    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (area);

    g.setColour (juce::Colour (DarkLookAndFeel::Palette::plotCursor).withAlpha (0.6f));
    g.drawVerticalLine (at.x, (float) area.getY(), (float) area.getBottom());
    g.drawHorizontalLine (at.y, (float) area.getX(), (float) area.getRight());

    int width = 0;

    for (const auto& line : lines)
        width = juce::jmax (width, textWidth (line));

    // The extra 6 pixels here and 8 in the width are the padding that reduced (4, 3) takes off
    // again for the text.
    const auto height = lines.size() * labelHeight + 6;
    auto box = juce::Rectangle<int> (at.x + 8, at.y + 8, width + 8, height);

    // Flips to the pointer's other side: with the pointer at 700, a box 90 wide and the plot
    // ending at 742, the box would reach 798, so it starts at 602 instead.
    if (box.getRight() > area.getRight())
        box.setX (at.x - 8 - box.getWidth());

    if (box.getBottom() > area.getBottom())
        box.setY (at.y - 8 - box.getHeight());

    g.setColour (juce::Colour (DarkLookAndFeel::Palette::readoutBackground));
    g.fillRect (box);
    g.setColour (juce::Colour (DarkLookAndFeel::Palette::plotFrame));
    g.drawRect (box);
    g.setFont (labelFont());
    g.setColour (findColour (juce::Label::textColourId));

    auto row = box.reduced (4, 3).withHeight (labelHeight);

    for (const auto& line : lines)
    {
        g.drawText (line, row, juce::Justification::centredLeft, false);
        row.translate (0, labelHeight);
    }
}

//==============================================================================
void TimeFrequencyView::resized()
{
    // Sits in the title strip with its right edge in line with the plot's.
    channelCombo.setBounds (getLocalBounds().removeFromTop (topMargin).withTrimmedRight (rightMargin).removeFromRight (110).reduced (0, 2));

    // Tabs size their hidden pages too: those draw theirs once shown.
    if (isVisible())
        rebuildImageIfResized();
    else
        image = {};
}

void TimeFrequencyView::rebuildImageIfResized()
{
    // The image is the plot area's size: redrawn from the spectrogram on a new size only.
    if (spectrogram != nullptr && (! image.isValid() || image.getBounds() != getPlotArea().withZeroOrigin()))
        rebuildImage();
}

void TimeFrequencyView::visibilityChanged()
{
    // Makes up for the image that resized dropped while the view was hidden.
    if (isVisible())
        rebuildImageIfResized();

    startIfWanted();
    repaint();
}

void TimeFrequencyView::mouseMove (const juce::MouseEvent& e)
{
    // Outside the plot the cursor is cleared once, so further moves there cause no repaints.
    if (getPlotArea().contains (e.getPosition()))
        setCursor (e.position);
    else if (cursor.has_value())
        setCursor (std::nullopt);
}

void TimeFrequencyView::mouseExit (const juce::MouseEvent&)
{
    setCursor (std::nullopt);
}

void TimeFrequencyView::mouseDown (const juce::MouseEvent&)
{
    // The axes at the start of the drag, which mouseDrag goes back to on each event.
    dragTime = timeAxis;
    dragFrequency = frequencyAxis;
}

void TimeFrequencyView::mouseDrag (const juce::MouseEvent& e)
{
    // The offset is the whole distance since the press, so panning starts from the saved axes each
    // time. Adding it to the current ones would count earlier movement again, and this way a drag
    // past the limit and back returns to where it began.
    timeAxis = dragTime;
    frequencyAxis = dragFrequency;
    panBy (e.getOffsetFromDragStart().toFloat());
    setCursor (e.position);
}

void TimeFrequencyView::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
}

void TimeFrequencyView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Uses horizontal movement when there is no vertical, and turns a reversed wheel round so that
    // the same physical turn zooms the same way.
    const auto delta = (double) (wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX) * (wheel.isReversed ? -1.0 : 1.0);

    if (delta == 0.0 || ! getPlotArea().contains (e.getPosition()))
        return;

    // A power makes notches multiply: a delta of 0.5 is two notches, 0.8 * 0.8 = 0.64, and -0.25
    // gives 1.25, which exactly undoes one notch in when no limit is met.
    zoomAbout (e.position, std::pow (zoomPerNotch, delta / wheelPerNotch));
    setCursor (e.position);
}
