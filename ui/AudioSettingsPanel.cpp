/*
 * Turns a MeasurementSetup into controls and the controls back into a setup; channels are shown
 * counted from 1 and stored counted from 0. An edit runs choicesChanged(), which rebuilds the
 * setup through getSetup(), gathers the parse and validation messages into problemLabel, and calls
 * onChange only when there are none. show() wraps the panel in a window that owns it.
 */
#include "ui/AudioSettingsPanel.h"

#include "ui/DarkLookAndFeel.h"

namespace
{
constexpr int rowHeight = 28;
constexpr int labelWidth = 140;
constexpr int gap = 8;
constexpr int selectorHeight = 360;
constexpr int panelWidth = 560;

void fillChannels (juce::ComboBox& box)
{
    // The item id is the shown number, because JUCE keeps id 0 for "nothing selected". Channel
    // index 0 is therefore id 1, and getSetup() subtracts 1 again.
    for (int channel = 1; channel <= MeasurementSetup::maxChannelNumber; ++channel)
        box.addItem (juce::String (channel), channel);
}
} // namespace

AudioSettingsPanel::AudioSettingsPanel (juce::AudioDeviceManager& manager, const MeasurementSetup& setup)
    : selector (manager, 0, MeasurementSetup::maxChannelNumber, 0, MeasurementSetup::maxChannelNumber, false, false, false, false)
{
    addAndMakeVisible (selector);

    for (auto* box : { &outputChannel, &referenceOutput, &referenceInput })
    {
        fillChannels (*box);
        box->onChange = [this]
        { choicesChanged(); };
    }

    // The handlers are already connected, so the values go in without notification; otherwise
    // choicesChanged() would run on a half-filled panel.
    outputChannel.setSelectedId (setup.outputChannel + 1, juce::dontSendNotification);

    juce::StringArray inputs;

    for (const auto channel : setup.inputChannels)
        inputs.add (juce::String (channel + 1));

    // Indices 0 and 1 are shown as "1,2".
    inputChannels.setText (inputs.joinIntoString (","), false);
    inputChannels.setTextToShowWhenEmpty ("the first two", juce::Colour (DarkLookAndFeel::Palette::hintText));
    inputChannels.onTextChange = [this]
    { choicesChanged(); };

    useReference.setToggleState (setup.hasReference(), juce::dontSendNotification);
    useReference.onClick = [this]
    { choicesChanged(); };
    // Without a reference both boxes start on channel 2, so ticking the toggle finds a pair
    // already selected.
    referenceOutput.setSelectedId (setup.hasReference() ? setup.referenceOutput + 1 : 2, juce::dontSendNotification);
    referenceInput.setSelectedId (setup.hasReference() ? setup.referenceInput + 1 : 2, juce::dontSendNotification);

    repeats.setRange (1.0, MeasurementSetup::maxRepeats, 1.0);
    repeats.setValue (setup.repeats, juce::dontSendNotification);
    repeats.onValueChange = [this]
    { choicesChanged(); };

    for (auto* component : std::initializer_list<juce::Component*> { &outputLabel, &outputChannel, &inputsLabel, &inputChannels, &useReference, &referenceLabel, &referenceOutput, &referenceInput, &repeatsLabel, &repeats, &problemLabel })
        addAndMakeVisible (component);

    problemLabel.setColour (juce::Label::textColourId, juce::Colour (DarkLookAndFeel::Palette::warning));
    // Five rows below the selector: 360 + 5 * 36 + 8 = 548. resized() trims 8 at top and bottom,
    // leaving 532: the selector, five rows of 28 and the four gaps between them. A further row
    // needs the 5 raised.
    setSize (panelWidth, selectorHeight + 5 * (rowHeight + gap) + gap);
    // Brings the enabled states and the problem text in line with the given setup. onChange is
    // still unset here, so nobody is called.
    choicesChanged();
}

// Starts from a default setup, so an empty or unreadable input list, or an unticked reference,
// leaves those fields at their defaults. A parse failure is not reported from here.
MeasurementSetup AudioSettingsPanel::getSetup() const
{
    MeasurementSetup setup;
    setup.outputChannel = outputChannel.getSelectedId() - 1;

    if (inputChannels.getText().trim().isNotEmpty())
        if (const auto parsed = MeasurementSetup::parseChannelList (inputChannels.getText()); parsed.ok())
            setup.inputChannels = *parsed;

    if (useReference.getToggleState())
    {
        setup.referenceOutput = referenceOutput.getSelectedId() - 1;
        setup.referenceInput = referenceInput.getSelectedId() - 1;
    }

    setup.repeats = juce::roundToInt (repeats.getValue());
    return setup;
}

void AudioSettingsPanel::choicesChanged()
{
    referenceOutput.setEnabled (useReference.getToggleState());
    referenceInput.setEnabled (useReference.getToggleState());

    juce::StringArray problems;

    // Parsed again for its message, since getSetup() drops a failed list and validate() would then
    // see only the default inputs.
    if (inputChannels.getText().trim().isNotEmpty())
        if (const auto parsed = MeasurementSetup::parseChannelList (inputChannels.getText()); ! parsed.ok())
            problems.add (parsed.failure().message);

    const auto setup = getSetup();
    problems.addArray (setup.validate());
    problemLabel.setText (problems.joinIntoString (" "), juce::dontSendNotification);

    if (problems.isEmpty() && onChange != nullptr)
        onChange (setup);
}

void AudioSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (gap);
    selector.setBounds (area.removeFromTop (selectorHeight));

    // Cuts the next row off the top of area, so the order of the calls is the order on screen.
    const auto row = [&area]
    {
        auto r = area.removeFromTop (rowHeight);
        area.removeFromTop (gap);
        return r;
    };

    auto output = row();
    outputLabel.setBounds (output.removeFromLeft (labelWidth));
    outputChannel.setBounds (output.removeFromLeft (80));

    auto inputs = row();
    inputsLabel.setBounds (inputs.removeFromLeft (labelWidth));
    inputChannels.setBounds (inputs.removeFromLeft (160));

    auto reference = row();
    useReference.setBounds (reference.removeFromLeft (labelWidth + 40));
    referenceLabel.setBounds (reference.removeFromLeft (100));
    referenceOutput.setBounds (reference.removeFromLeft (70));
    reference.removeFromLeft (gap);
    referenceInput.setBounds (reference.removeFromLeft (70));

    auto repeatRow = row();
    repeatsLabel.setBounds (repeatRow.removeFromLeft (labelWidth));
    repeats.setBounds (repeatRow.removeFromLeft (140));

    problemLabel.setBounds (row());
}

void AudioSettingsPanel::show (juce::AudioDeviceManager& manager, const MeasurementSetup& setup, std::function<void (const MeasurementSetup&)> changed)
{
    auto panel = std::make_unique<AudioSettingsPanel> (manager, setup);
    // Set after construction, so opening the panel does not itself report a change.
    panel->onChange = std::move (changed);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Settings";
    // The window takes ownership of the panel. launchAsync() returns at once, so the manager and
    // whatever the callback captures must live until the window is closed.
    options.content.setOwned (panel.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.dialogBackgroundColour = juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.launchAsync();
}
