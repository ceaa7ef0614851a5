/*
 * Prints each audio device type with its outputs, then its inputs, and for each device its
 * channels and sample rates. run() does all the work on the spot and keeps nothing between calls;
 * the constructor only registers the subcommand with the parser.
 */
#include "cli/DevicesCommand.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

namespace
{
void printLine (std::ostream& stream, const juce::String& line) { stream << line.toStdString() << '\n'; }

// Counts from 1: "Left" and "Right" become "1 Left, 2 Right". An empty list gives "none".
juce::String numbered (const juce::StringArray& names)
{
    juce::StringArray lines;

    for (int i = 0; i < names.size(); ++i)
        lines.add (juce::String (i + 1) + " " + names[i]);

    return lines.isEmpty() ? juce::String ("none") : lines.joinIntoString (", ");
}

// Rounds to whole hertz. The unit follows the list only, so no rates give "none" and not "none
// Hz".
juce::String rates (const juce::Array<double>& offered)
{
    juce::StringArray texts;

    for (const auto rate : offered)
        texts.add (juce::String (juce::roundToInt (rate)));

    return texts.isEmpty() ? juce::String ("none") : texts.joinIntoString (", ") + " Hz";
}
} // namespace

DevicesCommand::DevicesCommand (CLI::App& app)
{
    // The application owns the subcommand, so it must outlive this object's use of the pointer.
    subcommand = app.add_subcommand ("devices", "List the audio device types, their devices, channels and sample rates.");
}

bool DevicesCommand::wasChosen() const { return subcommand->parsed(); }

ExitStatus DevicesCommand::run (std::ostream& out, std::ostream&) const
{
    // A message thread for the device layer; no window, so no display.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);

    for (auto* type : types)
    {
        // JUCE requires a scan before device names are asked for.
        type->scanForDevices();
        printLine (out, "Device type: " + type->getTypeName());

        for (const auto isInput : { false, true })
        {
            for (const auto& deviceName : type->getDeviceNames (isInput))
            {
                printLine (out, juce::String (isInput ? "  input: " : "  output: ") + type->getTypeName() + ":" + deviceName);
                // The arguments are output name, then input name; leaving one empty asks for a
                // single direction.
                std::unique_ptr<juce::AudioIODevice> device (type->createDevice (isInput ? juce::String() : deviceName, isInput ? deviceName : juce::String()));

                // The name stays listed, without channels or rates.
                if (device == nullptr)
                    continue;

                printLine (out, "    channels: " + numbered (isInput ? device->getInputChannelNames() : device->getOutputChannelNames()));
                printLine (out, "    rates: " + rates (device->getAvailableSampleRates()));
            }
        }
    }

    return ExitStatus::done;
}
