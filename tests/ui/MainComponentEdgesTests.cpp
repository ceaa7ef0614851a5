// The main window as a new user meets it: what it says of refused names and
// typed values, what it logs, where the keyboard focus is seen and goes, and
// that its jobs end with it.

#include "MainComponentFixture.h"
#include "ui/facts/SettingsPanelData.h"

#include <cmath>

namespace
{
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box;

    return nullptr;
}

/** How many of the image's pixels lie within a small distance of the colour. */
int pixelsNear (const juce::Image& image, juce::Colour colour)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) + std::abs (p.getBlue() - colour.getBlue()) < 24)
                ++count;
        }

    return count;
}
} // namespace

//==============================================================================
using OutputNameInTheWindow = MainComponentFixture;

TEST_F (OutputNameInTheWindow, AnUnusableNameIsSaidOnTheValidationLineAndKeepsGenerateAndExportBack)
{
    generate();

    struct Case
    {
        juce::String name;
        juce::String message; // empty: usable
    };

    const juce::String separators ("Output name cannot contain / or \\: it names files inside the output folder.");

    const Case cases[] = {
        { "", "Output name cannot be empty." },
        { "   ", "Output name cannot be empty." },
        { "../evil", separators },
        { "/tmp/absolute", separators },
        { "take/one", separators },
        { "take\\one", separators },
        { juce::String::repeatedString ("x", 244), "Output name is too long: at most 243 bytes (as UTF-8)." },
        { juce::String::repeatedString ("x", 243), {} },
        { "..", {} },
        { "~take", {} },
        { "Hall A (take 2)", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ui().outputNameEditor().setText (c.name, true);
        ASSERT_TRUE (MessagePump::flush());

        EXPECT_EQ (ui().validationLabel().getText(), c.message);
        EXPECT_EQ (ui().generateButton().isEnabled(), c.message.isEmpty());
        EXPECT_EQ (ui().exportButton().isEnabled(), c.message.isEmpty());
        EXPECT_EQ (ui().outputNameLabel().isColourSpecified (juce::Label::textColourId), c.message.isNotEmpty());
        // A name is no signal setting: the sweep stays.
        EXPECT_NE (ui().currentResult(), nullptr);
    }
}

//==============================================================================
using TypedValues = MainComponentFixture;

TEST_F (TypedValues, AClampedOrRefusedValueIsSaidOnTheValidationLine)
{
    struct Case
    {
        juce::Slider& slider;
        juce::String typed;
        double value;
        juce::String note;
    };

    const Case cases[] = {
        // Beside the validation message the clamped value then causes.
        { ui().startFrequencySlider(), "50000", 20000.0, "Start Frequency: 50000 Hz is outside 1 Hz to 20000 Hz; set to 20000 Hz. | End frequency must be greater than start frequency." },
        { ui().startFrequencySlider(), "0.5 Hz", 1.0, "Start Frequency: 0.5 Hz is outside 1 Hz to 20000 Hz; set to 1 Hz." },
        { ui().sweepTimeSlider(), "abc", 10.0, "Sweep Time: \"abc\" is not a number; it stays at 10.0 s." },
        { ui().sweepTimeSlider(), "12abc", 10.0, "Sweep Time: \"12abc\" is not a number; it stays at 10.0 s." },
        { ui().levelSlider(), "6", 0.0, "Level: 6 dBFS is outside -60.0 dBFS to 0.0 dBFS; set to 0.0 dBFS." },
        { ui().levelSlider(), "-12dBFS", -12.0, "" },
        { ui().postSilenceSlider(), "2.5 s", 2.5, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slider.getName() + " <- " + c.typed);
        // The defaults again, and another slider moved last, so that each
        // case starts with valid settings and no note.
        setSlider (ui().startFrequencySlider(), 20.0);
        setSlider (ui().sweepTimeSlider(), 10.0);
        setSlider (ui().levelSlider(), -3.0);
        setSlider (ui().postSilenceSlider(), 3.0);
        setSlider (ui().fadeInSlider(), ui().fadeInSlider().getValue() == 0.05 ? 0.06 : 0.05);
        ASSERT_EQ (ui().validationLabel().getText(), "");

        auto* box = valueBoxOf (c.slider);
        ASSERT_NE (box, nullptr);
        box->setText (c.typed, juce::sendNotificationSync);
        ASSERT_TRUE (MessagePump::flush());

        EXPECT_DOUBLE_EQ (c.slider.getValue(), c.value);
        EXPECT_EQ (ui().validationLabel().getText(), c.note);
        // The box shows what the slider holds, never the refused text.
        EXPECT_EQ (box->getText(), c.slider.getTextFromValue (c.value));
    }
}

TEST_F (TypedValues, TheNoteStandsBesideValidationMessagesUntilAnotherSettingChanges)
{
    setSlider (ui().startFrequencySlider(), 500.0);
    valueBoxOf (ui().endFrequencySlider())->setText ("50", juce::sendNotificationSync);
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (ui().validationLabel().getText(), "End Frequency: 50 Hz is outside 100 Hz to 100000 Hz; set to 100 Hz. | End frequency must be greater than start frequency.");

    // Dragging the same slider keeps the note; the messages follow the settings.
    setSlider (ui().endFrequencySlider(), 1000.0);
    EXPECT_EQ (ui().validationLabel().getText(), "End Frequency: 50 Hz is outside 100 Hz to 100000 Hz; set to 100 Hz.");

    setSlider (ui().startFrequencySlider(), 20.0);
    EXPECT_EQ (ui().validationLabel().getText(), "");
}

TEST_F (TypedValues, AnotherSettingClearsTheNote)
{
    valueBoxOf (ui().sweepTimeSlider())->setText ("abc", juce::sendNotificationSync);
    ASSERT_TRUE (ui().validationLabel().getText().isNotEmpty());

    selectIndex (ui().bitDepthCombo(), 2);
    EXPECT_EQ (ui().validationLabel().getText(), "");
}

//==============================================================================
using WindowLog = MainComponentFixture;

TEST_F (WindowLog, ASweepDroppedByASettingsChangeIsSaidOnce)
{
    // Nothing to drop yet: nothing said.
    setSlider (ui().levelSlider(), -6.0);
    EXPECT_EQ (countInLog (LogText::sweepDiscarded()), 0);

    generate();
    setSlider (ui().levelSlider(), -7.0);
    setSlider (ui().levelSlider(), -8.0);
    selectIndex (ui().typeCombo(), 1);

    EXPECT_EQ (countInLog (LogText::sweepDiscarded()), 1);
    EXPECT_EQ (logMessages().strings.getLast(), LogText::sweepDiscarded());

    // A name is not a signal setting: it drops nothing.
    generate();
    ui().outputNameEditor().setText ("other", true);
    EXPECT_EQ (countInLog (LogText::sweepDiscarded()), 1);
}

TEST_F (WindowLog, ErrorLinesHaveTheirOwnColour)
{
    auto& log = ui().logView();
    log.setBounds (0, 0, 600, 60);

    // The ready line only: green, no error colour.
    const auto before = log.createComponentSnapshot (log.getLocalBounds());
    EXPECT_GT (pixelsNear (before, log.findColour (juce::TextEditor::textColourId)), 20);
    EXPECT_EQ (pixelsNear (before, MainComponent::logErrorColour), 0);

    ui().appendLog (LogText::generateFirst());
    const auto after = log.createComponentSnapshot (log.getLocalBounds());
    EXPECT_GT (pixelsNear (after, MainComponent::logErrorColour), 20);

    // New lines after it are green again, the editor's colour unchanged.
    ui().appendLog (LogText::playing());
    EXPECT_EQ (log.findColour (juce::TextEditor::textColourId), juce::Colour (0xff90ee90));
    EXPECT_NE (MainComponent::logErrorColour, juce::Colour (0xff90ee90));
}

//==============================================================================
class KeyboardFocus : public MainComponentFixture
{
protected:
    void SetUp() override
    {
        MainComponentFixture::SetUp();
        component->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        component->setVisible (true);
        ASSERT_TRUE (MessagePump::flush());
    }

    void TearDown() override
    {
        component->removeFromDesktop();
        MainComponentFixture::TearDown();
    }

    /** The ring the window draws now, or empty. */
    juce::Rectangle<int> ring()
    {
        for (auto* child : component->getChildren())
            if (auto* focusRing = dynamic_cast<FocusRing*> (child))
                return focusRing->getRingBounds();

        return {};
    }
};

TEST_F (KeyboardFocus, TabFollowsTheLayout)
{
    generate();

    auto* traverser = component->createKeyboardFocusTraverser().release();
    std::unique_ptr<juce::ComponentTraverser> owner (traverser);

    // From the first control on, row by row and left to right.
    const std::vector<juce::Component*> expected {
        &ui().typeCombo(),
        valueBoxOf (ui().startFrequencySlider()),
        valueBoxOf (ui().endFrequencySlider()),
        valueBoxOf (ui().sweepTimeSlider()),
        valueBoxOf (ui().preSilenceSlider()),
        valueBoxOf (ui().postSilenceSlider()),
        valueBoxOf (ui().fadeInSlider()),
        valueBoxOf (ui().fadeOutSlider()),
        &ui().fadeShapeCombo(),
        valueBoxOf (ui().levelSlider()),
        &ui().sampleRateCombo(),
        &ui().bitDepthCombo(),
        &ui().outputNameEditor(),
        &ui().chooseFolderButton(),
        &ui().generateButton(),
        &ui().exportButton(),
        &ui().measureButton(),
        &ui().audioSettingsButton(),
        &ui().openRecordingButton(),
        &ui().openMeasurementButton(),
        &ui().impulseResponseButton(),
        &ui().playButton(),
    };

    std::vector<juce::Component*> order;
    auto* current = traverser->getDefaultComponent (component.get());

    while (current != nullptr && order.size() < expected.size())
    {
        order.push_back (current);
        current = traverser->getNextComponent (current);
    }

    ASSERT_EQ (order.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("stop " + std::to_string (i));
        EXPECT_EQ (order[i], expected[i]) << typeid (*order[i]).name() << " " << order[i]->getName() << " at " << order[i]->getScreenBounds().toString();
    }
}

namespace
{
/** Gives a control the keyboard focus. Other test programs' windows share the
    display and may hold its focus; JUCE then focuses the control only once
    its window has the focus again, so the window asks for it until it does.
*/
bool takeFocus (juce::Component& control)
{
    return MessagePump::until ([&control]
                               {
                                   if (auto* peer = control.getPeer(); peer != nullptr && ! peer->isFocused())
                                       peer->grabFocus();

                                   control.grabKeyboardFocus();
                                   return control.hasKeyboardFocus (false); });
}
} // namespace

TEST_F (KeyboardFocus, TheFocusedControlHasARingAroundIt)
{
    EXPECT_TRUE (ring().isEmpty());

    ASSERT_TRUE (takeFocus (ui().generateButton()));
    ASSERT_TRUE (MessagePump::flush());
    const auto button = component->getLocalArea (&ui().generateButton(), ui().generateButton().getLocalBounds());
    EXPECT_EQ (ring(), button.expanded (2));

    // Typing into a slider's box rings the whole slider.
    ASSERT_TRUE (takeFocus (*valueBoxOf (ui().levelSlider())));
    ASSERT_TRUE (MessagePump::flush());
    const auto slider = component->getLocalArea (&ui().levelSlider(), ui().levelSlider().getLocalBounds());
    EXPECT_EQ (ring(), slider.expanded (2));
}

TEST_F (KeyboardFocus, SpaceAndReturnPressAFocusedButton)
{
    for (const auto key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
    {
        SCOPED_TRACE (key);
        const auto generatedBefore = countStartingWith (textBeforeFields (LogTextData::sweepGenerated));
        ASSERT_TRUE (takeFocus (ui().generateButton()));

        // As the peer delivers it: to the focused component, then up its parents.
        auto* target = juce::Component::getCurrentlyFocusedComponent();
        auto handled = false;

        for (auto* c = target; c != nullptr && ! handled; c = c->getParentComponent())
            handled = c->keyPressed (juce::KeyPress (key));

        EXPECT_TRUE (handled);
        ASSERT_TRUE (MessagePump::until ([&]
                                         { return countStartingWith (textBeforeFields (LogTextData::sweepGenerated)) > generatedBefore; }));
    }
}

//==============================================================================
using WindowJobs = MainComponentFixture;

TEST_F (WindowJobs, ClosingTheWindowWaitsForItsRunningJobs)
{
    // The largest sweep, long enough to be still generating at the close.
    for (auto* slider : { &ui().sweepTimeSlider(), &ui().preSilenceSlider(), &ui().postSilenceSlider() })
        setSlider (*slider, slider->getMaximum());

    selectIndex (ui().sampleRateCombo(), ui().sampleRateCombo().getNumItems() - 1);
    ASSERT_TRUE (ui().generateButton().isEnabled());

    click (ui().generateButton());
    const auto finished = component->finishedRealJobs;
    ASSERT_EQ (finished->load(), 0);

    destroy();
    // Every job had returned before the window was gone.
    EXPECT_EQ (finished->load(), 1);
}
