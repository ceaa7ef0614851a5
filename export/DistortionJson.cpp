/*
 * Turns distortion curves into a tree of JSON values and back, channel by channel and point by
 * point. Both directions share one convention: null stands for an absent figure, and a place in an
 * array tells which harmonic a figure belongs to, so the order must not change. Reading is
 * lenient: a missing or mistyped entry leaves a gap and the rest is still read.
 */
#include "export/DistortionJson.h"

#include <cmath>

namespace
{
using Figures = std::array<std::optional<double>, DistortionAnalysis::numOrders>;

juce::var figure (const std::optional<double>& value)
{
    // JSON has no number for NaN or infinity, so these become null and are read back as absent.
    return value && std::isfinite (*value) ? juce::var (*value) : juce::var();
}

std::optional<double> figureFrom (const juce::var& value)
{
    // Integers count because a whole figure may be parsed as one. Text is refused, since var would
    // convert "abc" to 0 and pass it off as a measurement.
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;

    return (double) value;
}

juce::var figures (const Figures& values)
{
    juce::Array<juce::var> list;

    for (const auto& value : values)
        list.add (figure (value));

    return list;
}

Figures figuresFrom (const juce::var& value)
{
    Figures values;

    // A shorter list leaves the remaining harmonics absent; entries beyond the array's size are
    // ignored.
    if (const auto* list = value.getArray())
        for (int i = 0; i < juce::jmin (list->size(), (int) values.size()); ++i)
            values[(size_t) i] = figureFrom (list->getReference (i));

    return values;
}
} // namespace

juce::var DistortionJson::toJson (const std::vector<DistortionAnalysis::Channel>& channels)
{
    if (channels.empty())
        return {};

    juce::Array<juce::var> list;

    for (const auto& channel : channels)
    {
        juce::Array<juce::var> points;

        for (const auto& p : channel.points)
        {
            auto point = std::make_unique<juce::DynamicObject>();
            point->setProperty ("frequencyHz", p.frequencyHz);
            point->setProperty ("harmonicDb", figures (p.harmonicDb));
            point->setProperty ("harmonicNoiseDb", figures (p.harmonicNoiseDb));
            point->setProperty ("thdDb", figure (p.thdDb));
            point->setProperty ("thdNoiseDb", figure (p.thdNoiseDb));
            // The var takes over the reference-counted object, so the unique_ptr must let go of it
            // here.
            points.add (juce::var (point.release()));
        }

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("bandNoiseFloorDb", figures (channel.bandNoiseFloorDb));
        object->setProperty ("points", points);
        list.add (juce::var (object.release()));
    }

    return list;
}

std::vector<DistortionAnalysis::Channel> DistortionJson::from (const juce::var& json)
{
    std::vector<DistortionAnalysis::Channel> channels;
    const auto* list = json.getArray();

    if (list == nullptr)
        return channels;

    for (const auto& object : *list)
    {
        DistortionAnalysis::Channel channel;
        channel.bandNoiseFloorDb = figuresFrom (object["bandNoiseFloorDb"]);

        if (const auto* points = object["points"].getArray())
        {
            for (const auto& p : *points)
            {
                DistortionAnalysis::Point point;
                // The frequency is not optional, so a point without a usable one is kept at 0 Hz.
                point.frequencyHz = figureFrom (p["frequencyHz"]).value_or (0.0);
                point.harmonicDb = figuresFrom (p["harmonicDb"]);
                point.harmonicNoiseDb = figuresFrom (p["harmonicNoiseDb"]);
                point.thdDb = figureFrom (p["thdDb"]);
                point.thdNoiseDb = figureFrom (p["thdNoiseDb"]);
                channel.points.push_back (point);
            }
        }

        // Added even when the element was no object, so that the channels after it keep their
        // index.
        channels.push_back (std::move (channel));
    }

    return channels;
}
