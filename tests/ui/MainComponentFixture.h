#pragma once

#include "MainComponentTestAccess.h"
#include "MessagePump.h"
#include "TestFiles.h"
#include "TestableMainComponent.h"
#include "engine/LogText.h"
#include "engine/facts/LogTextData.h"

#include <gtest/gtest.h>

/** The start of a log text with fields, up to its first field:
    "Sweep generated: " of "Sweep generated: {seconds}s, ...".
*/
inline juce::String textBeforeFields (const char* text)
{
    return juce::String (text).upToFirstOccurrenceOf ("{", false, false);
}

//==============================================================================
/** One fresh main component per test, driven through its real controls. */
class MainComponentFixture : public ::testing::Test
{
protected:
    void SetUp() override { create(); }

    void TearDown() override
    {
        destroy();
        // Whatever the test left queued runs now, against no component.
        MessagePump::flush();
    }

    void create()
    {
        component = std::make_unique<TestableMainComponent>();
        access = std::make_unique<MainComponentTestAccess> (*component);
    }

    void destroy()
    {
        access.reset();
        component.reset();
    }

    MainComponentTestAccess& ui() { return *access; }

    /** The log's lines without their time stamps. */
    juce::StringArray logMessages()
    {
        juce::StringArray lines;
        lines.addLines (ui().logView().getText());
        lines.removeEmptyStrings (false);

        for (auto& line : lines)
            line = line.fromFirstOccurrenceOf ("] ", false, false);

        return lines;
    }

    /** The log's last lines, oldest first. */
    juce::StringArray lastLines (int count)
    {
        const auto lines = logMessages();
        return juce::StringArray (lines.strings.getRawDataPointer() + juce::jmax (0, lines.size() - count), juce::jmin (count, lines.size()));
    }

    /** How often a message stands in the log. */
    int countInLog (const juce::String& message)
    {
        int count = 0;

        for (const auto& line : logMessages())
            if (line == message)
                ++count;

        return count;
    }

    bool waitForLog (const juce::String& message, int count = 1)
    {
        return MessagePump::until ([&]
                                   { return countInLog (message) >= count; });
    }

    /** Clicks as the user does (a disabled button ignores it) and runs the click. */
    void click (juce::Button& button)
    {
        button.triggerClick();
        ASSERT_TRUE (MessagePump::flush());
    }

    /** Moves a slider as the user does: its handler runs. */
    static void setSlider (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); }

    static void selectIndex (juce::ComboBox& combo, int index) { combo.setSelectedItemIndex (index, juce::sendNotificationSync); }

    /** Presses Generate and waits for the sweep to be adopted. */
    void generate()
    {
        const auto trimLinesBefore = countStartingWith (textBeforeFields (LogTextData::zeroCrossTrim));
        ASSERT_TRUE (ui().generateButton().isEnabled());
        click (ui().generateButton());
        ASSERT_TRUE (MessagePump::until ([&]
                                         { return ui().currentResult() != nullptr && countStartingWith (textBeforeFields (LogTextData::zeroCrossTrim)) > trimLinesBefore; }))
            << "no sweep was adopted; the log:\n"
            << ui().logView().getText();
    }

    int countStartingWith (const juce::String& start)
    {
        int count = 0;

        for (const auto& line : logMessages())
            if (line.startsWith (start))
                ++count;

        return count;
    }

    std::unique_ptr<TestableMainComponent> component;
    std::unique_ptr<MainComponentTestAccess> access;
};
