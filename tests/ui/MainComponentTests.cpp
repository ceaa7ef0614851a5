// The window's frame, its event log and its settings panel: everything that
// runs on the message thread alone.

#include "MainComponentFixture.h"
#include "ZenityStub.h"

#include <regex>

namespace
{
const juce::String readyMessage = "Tarnwell ready. Set parameters and click Generate.";

juce::String valueBoxText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box->getText();

    return "<no value box>";
}

bool matchesWholly (const juce::String& text, const std::string& pattern)
{
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

juce::MouseEvent wheelDown (juce::Component& target)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position { 100.0f, 100.0f };
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             {},
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             position,
             now,
             0,
             false };
}

juce::StringArray itemsOf (juce::ComboBox& combo)
{
    juce::StringArray items;

    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add (juce::String (combo.getItemId (i)) + " " + combo.getItemText (i));

    return items;
}
} // namespace

//==============================================================================
using MainComponentFrame = MainComponentFixture;

TEST_F (MainComponentFrame, StartsWithTheReadyLineAndNoSweep)
{
    // A component of its own, to know when its ready line was written.
    destroy();
    const auto before = juce::Time::getCurrentTime().formatted ("%H:%M:%S");
    create();
    const auto after = juce::Time::getCurrentTime().formatted ("%H:%M:%S");

    const auto log = ui().logView().getText();
    ASSERT_TRUE (matchesWholly (log, R"(\[\d\d:\d\d:\d\d\] Tarnwell ready\. Set parameters and click Generate\.\n)")) << log;
    const auto stamp = log.substring (1, 9);
    EXPECT_TRUE (stamp == before || stamp == after || (stamp > before && stamp < after)) << stamp << " not in " << before << " .. " << after;

    struct ButtonFact
    {
        juce::TextButton& button;
        const char* text;
        bool enabled;
    };

    for (const auto& fact : { ButtonFact { ui().generateButton(), "Generate", true },
                              ButtonFact { ui().exportButton(), "Export WAVs", false },
                              ButtonFact { ui().playButton(), "Play", false },
                              ButtonFact { ui().stopButton(), "Stop", false } })
    {
        EXPECT_EQ (fact.button.getButtonText(), fact.text);
        EXPECT_EQ (fact.button.isEnabled(), fact.enabled) << fact.text;
        EXPECT_TRUE (fact.button.isVisible()) << fact.text;
        EXPECT_EQ (fact.button.getParentComponent(), component.get()) << fact.text;
    }

    EXPECT_EQ (ui().currentResult(), nullptr);
    EXPECT_EQ (ui().memorySource(), nullptr);
    EXPECT_FALSE (ui().transportSource().isPlaying());
}

TEST_F (MainComponentFrame, TitleLogAndValidationLineLookAsDescribed)
{
    auto& title = ui().titleLabel();
    EXPECT_EQ (title.getText(), "Sweep and Inverse Filter Generator");
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 20.0f);
    EXPECT_EQ (title.getJustificationType().getFlags(), 17);

    auto& log = ui().logView();
    EXPECT_TRUE (log.isMultiLine());
    EXPECT_TRUE (log.isReadOnly());
    EXPECT_FALSE (log.isCaretVisible());
    EXPECT_EQ (log.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff1a1a1a));
    EXPECT_EQ (log.findColour (juce::TextEditor::textColourId), juce::Colour (0xff90ee90));

    auto& validation = ui().validationLabel();
    EXPECT_EQ (validation.findColour (juce::Label::textColourId), juce::Colour (0xffffa500));
    EXPECT_FLOAT_EQ (validation.getFont().getHeight(), 13.0f);
    EXPECT_EQ (validation.getText(), "");
    EXPECT_EQ (validation.getParentComponent(), component.get());
}

TEST_F (MainComponentFrame, EveryLogLineIsStampedAndAddedAtTheBottom)
{
    ui().appendLog ("Playing sweep...");
    ui().appendLog ("");
    ui().appendLog ("  Sweep:    /a/b.wav");

    const auto log = ui().logView().getText();
    const std::string stamp = R"(\[\d\d:\d\d:\d\d\] )";
    EXPECT_TRUE (matchesWholly (log, stamp + R"(Tarnwell ready\. Set parameters and click Generate\.\n)" + stamp + R"(Playing sweep\.\.\.\n)" + stamp + R"(\n)" + stamp + R"(  Sweep:    /a/b\.wav\n)"))
        << log;
}

TEST_F (MainComponentFrame, PaintFillsWithTheWindowBackground)
{
    const auto snapshot = component->createComponentSnapshot (component->getLocalBounds(), false);
    const auto background = component->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    // The margins around the controls show the component's own painting.
    for (const auto& point : { juce::Point<int> { 2, 2 }, juce::Point<int> { 1047, 400 }, juce::Point<int> { 500, 647 } })
        EXPECT_EQ (snapshot.getPixelAt (point.x, point.y), background) << point.toString();
}

//==============================================================================
TEST_F (MainComponentFrame, LaysOutTheWindowAt1050By650)
{
    ASSERT_EQ (component->getWidth(), 1050);
    ASSERT_EQ (component->getHeight(), 650);

    struct Placement
    {
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };

    const Placement placements[] = {
        { ui().titleLabel(), { 8, 8, 1034, 30 } },
        { ui().settingsViewport(), { 8, 38, 1034, 440 } },
        { ui().generateButton(), { 8, 478, 120, 40 } },
        { ui().exportButton(), { 136, 478, 120, 40 } },
        { ui().playButton(), { 874, 478, 80, 40 } },
        { ui().stopButton(), { 962, 478, 80, 40 } },
        { ui().logView(), { 8, 526, 1034, 90 } },
        { ui().validationLabel(), { 8, 616, 1034, 22 } },

        // The settings panel, in its own coordinates.
        { ui().sweepHeading(), { 8, 18, 1034, 28 } },
        { ui().typeLabel(), { 8, 52, 101, 28 } },
        { ui().typeCombo(), { 109, 52, 203, 28 } },
        { ui().startFrequencyLabel(), { 8, 88, 101, 28 } },
        { ui().startFrequencySlider(), { 109, 88, 203, 28 } },
        { ui().endFrequencyLabel(), { 352, 88, 101, 28 } },
        { ui().endFrequencySlider(), { 453, 88, 203, 28 } },
        { ui().timingHeading(), { 8, 124, 1034, 28 } },
        { ui().sweepTimeLabel(), { 8, 158, 101, 28 } },
        { ui().sweepTimeSlider(), { 109, 158, 203, 28 } },
        { ui().preSilenceLabel(), { 352, 158, 101, 28 } },
        { ui().preSilenceSlider(), { 453, 158, 203, 28 } },
        { ui().postSilenceLabel(), { 696, 158, 101, 28 } },
        { ui().postSilenceSlider(), { 797, 158, 203, 28 } },
        { ui().fadesHeading(), { 8, 194, 1034, 28 } },
        { ui().fadeInLabel(), { 8, 228, 101, 28 } },
        { ui().fadeInSlider(), { 109, 228, 203, 28 } },
        { ui().fadeOutLabel(), { 352, 228, 101, 28 } },
        { ui().fadeOutSlider(), { 453, 228, 203, 28 } },
        { ui().fadeShapeLabel(), { 696, 228, 101, 28 } },
        { ui().fadeShapeCombo(), { 797, 228, 203, 28 } },
        { ui().formatHeading(), { 8, 264, 1034, 28 } },
        { ui().levelLabel(), { 8, 298, 101, 28 } },
        { ui().levelSlider(), { 109, 298, 203, 28 } },
        { ui().sampleRateLabel(), { 352, 298, 101, 28 } },
        { ui().sampleRateCombo(), { 453, 298, 203, 28 } },
        { ui().bitDepthLabel(), { 696, 298, 101, 28 } },
        { ui().bitDepthCombo(), { 797, 298, 203, 28 } },
        { ui().outputHeading(), { 8, 334, 1034, 28 } },
        { ui().outputNameLabel(), { 8, 368, 101, 28 } },
        { ui().outputNameEditor(), { 109, 368, 203, 28 } },
        { ui().chooseFolderButton(), { 8, 404, 312, 28 } },
        { ui().outputFolderLabel(), { 533, 404, 509, 28 } },
        { ui().settingsContent(), { 0, 0, 1034, 454 } },
    };

    for (const auto& placement : placements)
    {
        EXPECT_EQ (placement.component.getBounds(), placement.bounds) << placement.component.getName() << " / " << placement.component.getTitle();
        EXPECT_TRUE (placement.component.isVisible());
    }

    EXPECT_EQ (ui().settingsViewport().getViewedComponent(), &ui().settingsContent());
}

TEST_F (MainComponentFrame, WiderWindowsWidenTheColumnsWithinTheirLimits)
{
    struct Grid
    {
        int width, height;
        int labelWidth, controlWidth;
        int columns[3];
        juce::Rectangle<int> viewport, folderButton, folderLabel;
    };

    // C = W / 3, F = C - 40, L = min (110, F / 3), K = max (10, F - L).
    const Grid grids[] = {
        { 1600, 900, 110, 378, { 8, 536, 1064 }, { 8, 38, 1584, 690 }, { 8, 404, 496, 28 }, { 808, 404, 784, 28 } },
        { 3000, 700, 110, 844, { 8, 1002, 1996 }, { 8, 38, 2984, 490 }, { 8, 404, 962, 28 }, { 1508, 404, 1484, 28 } },
        { 150, 650, 1, 10, { 8, 52, 96 }, { 8, 38, 134, 440 }, { 8, 404, 19, 28 }, { 83, 404, 59, 28 } },
    };

    for (const auto& grid : grids)
    {
        SCOPED_TRACE (juce::String (grid.width) + " x " + juce::String (grid.height));
        component->setSize (grid.width, grid.height);

        EXPECT_EQ (ui().settingsViewport().getBounds(), grid.viewport);
        EXPECT_EQ (ui().settingsContent().getBounds(), juce::Rectangle<int> (0, 0, grid.width - 16, 454));

        const std::pair<juce::Label*, juce::Component*> lastRowOfColumns[] = {
            { &ui().levelLabel(), &ui().levelSlider() },
            { &ui().sampleRateLabel(), &ui().sampleRateCombo() },
            { &ui().bitDepthLabel(), &ui().bitDepthCombo() },
        };

        for (int column = 0; column < 3; ++column)
        {
            const auto [label, control] = lastRowOfColumns[column];
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (grid.columns[column], 298, grid.labelWidth, 28));
            EXPECT_EQ (control->getBounds(), juce::Rectangle<int> (grid.columns[column] + grid.labelWidth, 298, grid.controlWidth, 28));
        }

        EXPECT_EQ (ui().chooseFolderButton().getBounds(), grid.folderButton);
        EXPECT_EQ (ui().outputFolderLabel().getBounds(), grid.folderLabel);
    }
}

TEST_F (MainComponentFrame, SettingsPanelNeverScrolls)
{
    auto& viewport = ui().settingsViewport();

    for (const auto height : { 650, 500, 1200 })
    {
        component->setSize (1050, height);
        EXPECT_FALSE (viewport.isVerticalScrollBarShown()) << height;
        EXPECT_FALSE (viewport.isHorizontalScrollBarShown()) << height;
        EXPECT_FALSE (viewport.useMouseWheelMoveIfNeeded (wheelDown (viewport), { 0.0f, -1.0f, false, false, false })) << height;
        EXPECT_EQ (viewport.getViewPosition(), juce::Point<int>()) << height;
        EXPECT_EQ (ui().settingsContent().getHeight(), 454) << height;
    }

    // The 440-pixel view cuts the bottom of the 454-pixel content off, but the
    // folder row, which ends at 432, is whole.
    component->setSize (1050, 650);
    EXPECT_EQ (viewport.getViewArea(), juce::Rectangle<int> (0, 0, 1034, 440));
    EXPECT_LE (ui().outputFolderLabel().getBottom(), 440);
}

//==============================================================================
using SettingsPanel = MainComponentFixture;

TEST_F (SettingsPanel, SlidersStartAtTheirDefaultsWithRangeStepAndUnit)
{
    struct SliderFact
    {
        juce::Label& label;
        const char* labelText;
        juce::Slider& slider;
        double minimum, maximum, step, value;
        const char* shown;
    };

    const SliderFact facts[] = {
        { ui().startFrequencyLabel(), "Start Frequency", ui().startFrequencySlider(), 1, 20000, 1, 20, "20 Hz" },
        { ui().endFrequencyLabel(), "End Frequency", ui().endFrequencySlider(), 100, 100000, 1, 20000, "20000 Hz" },
        { ui().sweepTimeLabel(), "Sweep Time", ui().sweepTimeSlider(), 0.1, 60, 0.1, 10, "10.0 s" },
        { ui().preSilenceLabel(), "Pre-Silence", ui().preSilenceSlider(), 0, 10, 0.1, 0, "0.0 s" },
        { ui().postSilenceLabel(), "Post-Silence", ui().postSilenceSlider(), 0, 30, 0.1, 3, "3.0 s" },
        { ui().fadeInLabel(), "Fade In", ui().fadeInSlider(), 0, 2, 0.001, 0.05, "0.050 s" },
        { ui().fadeOutLabel(), "Fade Out", ui().fadeOutSlider(), 0, 2, 0.001, 0, "0.000 s" },
        { ui().levelLabel(), "Level", ui().levelSlider(), -60, 0, 0.1, -3, "-3.0 dBFS" },
    };

    for (const auto& fact : facts)
    {
        SCOPED_TRACE (fact.labelText);
        EXPECT_EQ (fact.label.getText(), fact.labelText);
        EXPECT_FLOAT_EQ (fact.label.getFont().getHeight(), 13.0f);
        EXPECT_FALSE (fact.label.getFont().isBold());
        EXPECT_EQ (fact.label.getParentComponent(), &ui().settingsContent());
        EXPECT_EQ (fact.slider.getParentComponent(), &ui().settingsContent());

        EXPECT_EQ (fact.slider.getMinimum(), fact.minimum);
        EXPECT_EQ (fact.slider.getMaximum(), fact.maximum);
        EXPECT_EQ (fact.slider.getInterval(), fact.step);
        EXPECT_EQ (fact.slider.getValue(), fact.value);
        EXPECT_EQ (valueBoxText (fact.slider), fact.shown);

        EXPECT_EQ (fact.slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (fact.slider.getSkewFactor(), 1.0);
        EXPECT_EQ (fact.slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_EQ (fact.slider.getTextBoxWidth(), 64);
        EXPECT_EQ (fact.slider.getTextBoxHeight(), 20);
        EXPECT_TRUE (fact.slider.isTextBoxEditable());
    }
}

TEST_F (SettingsPanel, CombosNameAndOutputStartAtTheirDefaults)
{
    struct ComboFact
    {
        juce::Label& label;
        const char* labelText;
        juce::ComboBox& combo;
        juce::StringArray items;
        const char* selected;
    };

    const ComboFact facts[] = {
        { ui().typeLabel(), "Type", ui().typeCombo(), { "1 Exponential (log)", "2 Linear" }, "Exponential (log)" },
        { ui().fadeShapeLabel(), "Fade Shape", ui().fadeShapeCombo(), { "1 Tukey (cosine)", "2 Linear" }, "Tukey (cosine)" },
        { ui().sampleRateLabel(), "Sample Rate", ui().sampleRateCombo(), { "1 44100", "2 48000", "3 88200", "4 96000", "5 192000" }, "48000" },
        { ui().bitDepthLabel(), "Bit Depth", ui().bitDepthCombo(), { "1 16-bit PCM", "2 24-bit PCM", "3 32-bit Float" }, "24-bit PCM" },
    };

    for (const auto& fact : facts)
    {
        SCOPED_TRACE (fact.labelText);
        EXPECT_EQ (fact.label.getText(), fact.labelText);
        EXPECT_FLOAT_EQ (fact.label.getFont().getHeight(), 13.0f);
        EXPECT_EQ (itemsOf (fact.combo), fact.items);
        EXPECT_EQ (fact.combo.getText(), fact.selected);
        EXPECT_EQ (fact.combo.getParentComponent(), &ui().settingsContent());
    }

    EXPECT_EQ (ui().outputNameLabel().getText(), "Output Name");
    EXPECT_FLOAT_EQ (ui().outputNameLabel().getFont().getHeight(), 13.0f);
    EXPECT_EQ (ui().outputNameEditor().getText(), "Tarnwell");
    EXPECT_FALSE (ui().outputNameEditor().isMultiLine());
    EXPECT_EQ (ui().chooseFolderButton().getButtonText(), "Choose Folder...");
    EXPECT_EQ (ui().outputFolderLabel().getText(), "");
    EXPECT_FLOAT_EQ (ui().outputFolderLabel().getFont().getHeight(), 15.0f);
    EXPECT_FALSE (ui().outputFolderLabel().getFont().isBold());

    struct HeadingFact
    {
        juce::Label& heading;
        const char* text;
    };

    for (const auto& fact : { HeadingFact { ui().sweepHeading(), "Sweep" },
                              HeadingFact { ui().timingHeading(), "Timing" },
                              HeadingFact { ui().fadesHeading(), "Fades" },
                              HeadingFact { ui().formatHeading(), "Format" },
                              HeadingFact { ui().outputHeading(), "Output" } })
    {
        EXPECT_EQ (fact.heading.getText(), fact.text);
        EXPECT_FLOAT_EQ (fact.heading.getFont().getHeight(), 14.0f) << fact.text;
        EXPECT_TRUE (fact.heading.getFont().isBold()) << fact.text;
        EXPECT_TRUE (fact.heading.isVisible()) << fact.text;
        EXPECT_EQ (fact.heading.getParentComponent(), &ui().settingsContent()) << fact.text;
    }
}

TEST_F (SettingsPanel, ParametersStartAtTheirDefaults)
{
    const SweepParameters defaults;
    const auto& p = ui().parameters();

    EXPECT_EQ (p.type, defaults.type);
    EXPECT_EQ (p.startFrequency, defaults.startFrequency);
    EXPECT_EQ (p.endFrequency, defaults.endFrequency);
    EXPECT_EQ (p.sweepSeconds, defaults.sweepSeconds);
    EXPECT_EQ (p.preSilenceSeconds, defaults.preSilenceSeconds);
    EXPECT_EQ (p.postSilenceSeconds, defaults.postSilenceSeconds);
    EXPECT_EQ (p.fadeInSeconds, defaults.fadeInSeconds);
    EXPECT_EQ (p.fadeOutSeconds, defaults.fadeOutSeconds);
    EXPECT_EQ (p.fadeShape, defaults.fadeShape);
    EXPECT_EQ (p.levelDbfs, defaults.levelDbfs);
    EXPECT_EQ (p.sampleRate, defaults.sampleRate);
    EXPECT_EQ (p.bitDepth, defaults.bitDepth);
    EXPECT_EQ (p.outputName, defaults.outputName);
    EXPECT_EQ (p.outputFolder, defaults.outputFolder);
    EXPECT_EQ (p.existingFilePolicy, defaults.existingFilePolicy);
    EXPECT_EQ (ui().settingsVersion(), 0);
}

TEST_F (SettingsPanel, EachSignalControlRebuildsParametersAndCountsAsAChange)
{
    using P = SweepParameters;

    struct Change
    {
        const char* what;
        std::function<void()> act;
        std::function<bool (const P&)> holds;
    };

    const Change changes[] = {
        { "type Linear", [&]
          { selectIndex (ui().typeCombo(), 1); },
          [] (const P& p)
          { return p.type == P::SweepType::Linear; } },
        { "type Exponential", [&]
          { selectIndex (ui().typeCombo(), 0); },
          [] (const P& p)
          { return p.type == P::SweepType::Exponential; } },
        { "start 440", [&]
          { setSlider (ui().startFrequencySlider(), 440); },
          [] (const P& p)
          { return p.startFrequency == 440.0; } },
        { "end 16000", [&]
          { setSlider (ui().endFrequencySlider(), 16000); },
          [] (const P& p)
          { return p.endFrequency == 16000.0; } },
        { "sweep 2", [&]
          { setSlider (ui().sweepTimeSlider(), 2); },
          [] (const P& p)
          { return p.sweepSeconds == 2.0; } },
        { "pre 0.5", [&]
          { setSlider (ui().preSilenceSlider(), 0.5); },
          [] (const P& p)
          { return p.preSilenceSeconds == 0.5; } },
        { "post 1.5", [&]
          { setSlider (ui().postSilenceSlider(), 1.5); },
          [] (const P& p)
          { return p.postSilenceSeconds == 1.5; } },
        { "fade in 0.25", [&]
          { setSlider (ui().fadeInSlider(), 0.25); },
          [] (const P& p)
          { return p.fadeInSeconds == 0.25; } },
        { "fade out 0.125", [&]
          { setSlider (ui().fadeOutSlider(), 0.125); },
          [] (const P& p)
          { return p.fadeOutSeconds == 0.125; } },
        { "fade Linear", [&]
          { selectIndex (ui().fadeShapeCombo(), 1); },
          [] (const P& p)
          { return p.fadeShape == P::FadeShape::Linear; } },
        { "fade Tukey", [&]
          { selectIndex (ui().fadeShapeCombo(), 0); },
          [] (const P& p)
          { return p.fadeShape == P::FadeShape::Tukey; } },
        { "level -12", [&]
          { setSlider (ui().levelSlider(), -12); },
          [] (const P& p)
          { return p.levelDbfs == -12.0; } },
        { "rate 44100", [&]
          { selectIndex (ui().sampleRateCombo(), 0); },
          [] (const P& p)
          { return p.sampleRate == 44100.0; } },
        { "rate 88200", [&]
          { selectIndex (ui().sampleRateCombo(), 2); },
          [] (const P& p)
          { return p.sampleRate == 88200.0; } },
        { "rate 96000", [&]
          { selectIndex (ui().sampleRateCombo(), 3); },
          [] (const P& p)
          { return p.sampleRate == 96000.0; } },
        { "rate 192000", [&]
          { selectIndex (ui().sampleRateCombo(), 4); },
          [] (const P& p)
          { return p.sampleRate == 192000.0; } },
        { "no rate", [&]
          { selectIndex (ui().sampleRateCombo(), -1); },
          [] (const P& p)
          { return p.sampleRate == 48000.0; } },
        { "no fade shape", [&]
          { selectIndex (ui().fadeShapeCombo(), -1); },
          [] (const P& p)
          { return p.fadeShape == P::FadeShape::Linear; } },
        { "16-bit", [&]
          { selectIndex (ui().bitDepthCombo(), 0); },
          [] (const P& p)
          { return p.bitDepth == P::BitDepth::Pcm16; } },
        { "float", [&]
          { selectIndex (ui().bitDepthCombo(), 2); },
          [] (const P& p)
          { return p.bitDepth == P::BitDepth::Float32; } },
    };

    auto version = ui().settingsVersion();

    for (const auto& change : changes)
    {
        change.act();
        EXPECT_TRUE (change.holds (ui().parameters())) << change.what;
        EXPECT_EQ (ui().settingsVersion(), ++version) << change.what;
        EXPECT_EQ (ui().parameters().existingFilePolicy, P::ExistingFilePolicy::AppendNumber) << change.what;
    }

    // Each rebuild reads every control, so the earlier changes are all still there.
    const auto& p = ui().parameters();
    EXPECT_EQ (p.startFrequency, 440.0);
    EXPECT_EQ (p.levelDbfs, -12.0);
    EXPECT_EQ (p.fadeOutSeconds, 0.125);
    EXPECT_EQ (p.outputName, "Tarnwell");
}

TEST_F (SettingsPanel, TypingTheOutputNameKeepsTheSettingsVersion)
{
    auto& editor = ui().outputNameEditor();
    editor.moveCaretToEnd();
    editor.insertTextAtCaret (" room 2 ");
    ASSERT_TRUE (MessagePump::flush());

    EXPECT_EQ (ui().parameters().outputName, "Tarnwell room 2 ");
    EXPECT_EQ (ui().settingsVersion(), 0);

    editor.selectAll();
    editor.insertTextAtCaret ("");
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (ui().parameters().outputName, "");
    EXPECT_EQ (ui().settingsVersion(), 0);
}

//==============================================================================
TEST_F (SettingsPanel, ValidationMessagesAreJoinedInOrderAndGateGenerate)
{
    struct Case
    {
        double start, end, sweep, fadeIn;
        int rateIndex;
        const char* message;
    };

    const Case cases[] = {
        { 20, 20000, 10, 0.05, 1, "" },
        { 20, 30000, 10, 0.05, 1, "End frequency must be below Nyquist (24000 Hz)." },
        { 20, 23999, 10, 0.05, 1, "" },
        { 20, 24000, 10, 0.05, 1, "End frequency must be below Nyquist (24000 Hz)." },
        { 20, 30000, 10, 0.05, 0, "End frequency must be below Nyquist (22050 Hz)." },
        { 20000, 20000, 10, 0.05, 1, "End frequency must be greater than start frequency." },
        { 5000, 1000, 0.1, 0.2, 1, "End frequency must be greater than start frequency. | Fade-in + fade-out cannot exceed sweep time." },
        { 5000, 30000, 0.1, 0.2, 1, "End frequency must be below Nyquist (24000 Hz). | Fade-in + fade-out cannot exceed sweep time." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " " + juce::String (c.end) + " " + juce::String (c.sweep) + " " + juce::String (c.fadeIn) + " rate " + juce::String (c.rateIndex));
        // The fade first, so that a shorter sweep is never briefly the only fault.
        setSlider (ui().fadeInSlider(), c.fadeIn);
        setSlider (ui().sweepTimeSlider(), c.sweep);
        setSlider (ui().startFrequencySlider(), c.start);
        setSlider (ui().endFrequencySlider(), c.end);
        selectIndex (ui().sampleRateCombo(), c.rateIndex);

        EXPECT_EQ (ui().validationLabel().getText(), c.message);
        EXPECT_EQ (ui().generateButton().isEnabled(), juce::String (c.message).isEmpty());
        // Validity gates Generate only.
        EXPECT_FALSE (ui().playButton().isEnabled());
        EXPECT_FALSE (ui().exportButton().isEnabled());
    }
}

TEST_F (SettingsPanel, ChoosingNinetySixKilohertzClearsTheNyquistMessage)
{
    setSlider (ui().endFrequencySlider(), 30000);
    EXPECT_EQ (ui().validationLabel().getText(), "End frequency must be below Nyquist (24000 Hz).");
    EXPECT_FALSE (ui().generateButton().isEnabled());

    selectIndex (ui().sampleRateCombo(), 3);
    EXPECT_EQ (ui().sampleRateCombo().getText(), "96000");
    EXPECT_EQ (ui().validationLabel().getText(), "");
    EXPECT_TRUE (ui().generateButton().isEnabled());
}

//==============================================================================
TEST_F (SettingsPanel, ChooseFolderShowsTheChosenPathAndCancelChangesNothing)
{
    ZenityStub zenity;
    const auto folder = uniqueTempFile ("tarnwell-folder-");
    ASSERT_TRUE (folder.createDirectory());

    zenity.answer (folder);
    click (ui().chooseFolderButton());
    ASSERT_TRUE (zenity.waitUntilClosed (1));

    const auto arguments = zenity.lastArguments();
    EXPECT_TRUE (arguments.contains ("--file-selection")) << arguments.joinIntoString (" ");
    EXPECT_TRUE (arguments.contains ("--title=Choose output folder")) << arguments.joinIntoString (" ");
    EXPECT_TRUE (arguments.contains ("--directory")) << arguments.joinIntoString (" ");

    EXPECT_EQ (ui().outputFolderLabel().getText(), folder.getFullPathName());
    EXPECT_EQ (ui().parameters().outputFolder, folder.getFullPathName());
    EXPECT_EQ (ui().settingsVersion(), 0);

    // Cancelled: the earlier choice stays.
    zenity.cancel();
    click (ui().chooseFolderButton());
    ASSERT_TRUE (zenity.waitUntilClosed (2));
    EXPECT_EQ (ui().outputFolderLabel().getText(), folder.getFullPathName());
    EXPECT_EQ (ui().parameters().outputFolder, folder.getFullPathName());

    // A choice that does not exist is ignored like a cancel.
    zenity.answer (folder.getChildFile ("missing"));
    click (ui().chooseFolderButton());
    ASSERT_TRUE (zenity.waitUntilClosed (3));
    EXPECT_EQ (ui().outputFolderLabel().getText(), folder.getFullPathName());

    // Nothing of the panel's choice is written to the log.
    EXPECT_EQ (logMessages(), juce::StringArray (readyMessage));
    folder.deleteRecursively();
}
