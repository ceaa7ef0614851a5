#pragma once

#include "engine/MeasurementSetup.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

//==============================================================================
/** The audio settings: JUCE's device selector (device type, output and input
    device, sample rate, buffer size) and Tarnwell's measurement choices: the
    output that plays the sweep, the inputs measured, an optional loopback
    reference pair and the number of repeats. Nothing is saved; the choices
    hold for the session.

    Message thread only.
*/
class AudioSettingsPanel : public juce::Component
{
public:
    /** The width of the button that opens it, beside Measure. */
    static constexpr int buttonWidth = 130;

    AudioSettingsPanel (juce::AudioDeviceManager& manager, const MeasurementSetup& setup);

    /** Called with every valid change of the measurement choices. */
    std::function<void (const MeasurementSetup&)> onChange;

    /** The choices as shown, and what is wrong with them (empty when nothing). */
    MeasurementSetup getSetup() const;
    juce::String getProblem() const { return problemLabel.getText(); }

    /** Opens the panel in a window of its own (closed by its title bar). */
    static void show (juce::AudioDeviceManager& manager, const MeasurementSetup& setup, std::function<void (const MeasurementSetup&)> changed);

    void resized() override;

    //==============================================================================
    juce::ComboBox& outputChannelBox() noexcept { return outputChannel; }
    juce::TextEditor& inputChannelsEditor() noexcept { return inputChannels; }
    juce::ToggleButton& referenceToggle() noexcept { return useReference; }
    juce::ComboBox& referenceOutputBox() noexcept { return referenceOutput; }
    juce::ComboBox& referenceInputBox() noexcept { return referenceInput; }
    juce::Slider& repeatsSlider() noexcept { return repeats; }

private:
    void choicesChanged();

    juce::AudioDeviceSelectorComponent selector;

    juce::Label outputLabel { {}, "Sweep output" };
    juce::ComboBox outputChannel;
    juce::Label inputsLabel { {}, "Measured inputs" };
    juce::TextEditor inputChannels;
    juce::ToggleButton useReference { "Loopback reference" };
    juce::Label referenceLabel { {}, "Output, input" };
    juce::ComboBox referenceOutput;
    juce::ComboBox referenceInput;
    juce::Label repeatsLabel { {}, "Repeats" };
    juce::Slider repeats { juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft };
    juce::Label problemLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsPanel)
};
