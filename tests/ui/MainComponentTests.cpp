// The window's frame, its event log and its settings panel: everything that
// runs on the message thread alone.

#include "MainComponentFixture.h"
#include "ZenityStub.h"
#include "ui/facts/LayoutData.h"
#include "ui/facts/SampleRateData.h"
#include "ui/facts/SettingsPanelData.h"

#include <regex>

namespace
{
/** Where the layout numbers (resources/facts/layout.json) put everything in
    a component of this size, worked out from the top down and the bottom up.
*/
struct ExpectedLayout
{
    // Works from both ends: the title hangs from the top, the validation line, log and buttons
    // stack up from the bottom, and the viewport takes what is left between them. It reads the
    // layout constants but never the component, so the tests compare two separate calculations.
    ExpectedLayout (int width, int height)
    {
        using namespace LayoutData;
        innerWidth = width - 2 * margin;

        title = { margin, margin, innerWidth, titleHeight };
        // Measured from the bottom edge up. The log's rectangle is then placed directly on top of
        // this one, so a change in the validation line's height moves the log and the buttons too.
        validation = { margin, height - margin - bottomGap - validationHeight, innerWidth, validationHeight };
        log = { margin, validation.getY() - logHeight, innerWidth, logHeight };

        const auto buttonsY = log.getY() - logGap - buttonRowHeight;
        generate = { margin, buttonsY, wideButtonWidth, buttonRowHeight };
        exportWavs = { generate.getRight() + buttonGap, buttonsY, wideButtonWidth, buttonRowHeight };
        // Stop is placed from the right edge and Play from Stop, so this pair follows the window's
        // width while Generate and Export stay at the left.
        stop = { width - margin - narrowButtonWidth, buttonsY, narrowButtonWidth, buttonRowHeight };
        play = { stop.getX() - buttonGap - narrowButtonWidth, buttonsY, narrowButtonWidth, buttonRowHeight };
        // The only height that is not a constant: each extra pixel of window height goes to the
        // settings viewport.
        viewport = { margin, title.getBottom(), innerWidth, buttonsY - title.getBottom() };

        // Integer division, so up to two pixels stay unused at the right. An inner width of 1000,
        // for example, gives columns of 333, and the third starts 666 after the first.
        const auto columnWidth = innerWidth / 3;
        const auto fieldWidth = columnWidth - columnInset;
        // The label gets a third of the field, up to its limit, and the control gets the rest, but
        // no less than its minimum. In a very narrow window that minimum wins, and label and
        // control together may be wider than the field.
        labelWidth = std::min (maximumLabelWidth, fieldWidth / 3);
        controlWidth = std::max (minimumControlWidth, fieldWidth - labelWidth);

        for (int column = 0; column < 3; ++column)
            columnLeft[column] = gridIndent + column * columnWidth;

        // Every row but the second has a heading above it.
        auto y = titleHeight - gridRaise;

        // Walks down the panel with y as the running position. Each row takes its height and a
        // gap, and each row but the second first takes the advance for its heading.
        for (int row = 0; row < 6; ++row)
        {
            // Recorded before the advance, so the heading lies above its row. For row 1, which has
            // none, this equals rowY and the tests do not ask for it.
            headingY[row] = y;

            if (row != 1)
                y += headingAdvance;

            rowY[row] = y;
            y += rowHeight + rowGap;
        }

        // After the loop y already includes the gap below the last row, so the folder row starts
        // here with nothing to add.
        folderRowY = y;
        contentHeight = y + contentExtraHeight;
    }

    // Headings run across all three columns, unlike the labels and controls, which stay within
    // one.
    juce::Rectangle<int> heading (int row) const { return { LayoutData::gridIndent, headingY[row], innerWidth, LayoutData::rowHeight }; }
    juce::Rectangle<int> label (int row, int column) const { return { columnLeft[column], rowY[row], labelWidth, LayoutData::rowHeight }; }
    juce::Rectangle<int> control (int row, int column) const { return { columnLeft[column] + labelWidth, rowY[row], controlWidth, LayoutData::rowHeight }; }
    // One button over both the label and the control of the first column, wider than the two by
    // one grid indent.
    juce::Rectangle<int> folderButton() const { return { LayoutData::gridIndent, folderRowY, labelWidth + LayoutData::gridIndent + controlWidth, LayoutData::rowHeight }; }
    // The path starts from the middle of the panel rather than at a column edge, and so has its
    // own indent.
    juce::Rectangle<int> folderLabel() const { return { LayoutData::folderLabelIndent + innerWidth / 2, folderRowY, innerWidth / 2 - LayoutData::gridIndent, LayoutData::rowHeight }; }
    juce::Rectangle<int> content() const { return { 0, 0, innerWidth, contentHeight }; }
    // The lower edge of the last row. The scrolling test compares the viewport with this, not with
    // contentHeight, because this is what the user must be able to see.
    int panelBottom() const { return folderRowY + LayoutData::rowHeight; }

    // Two coordinate systems meet here: the rectangles are relative to the window, while the
    // column and row positions are relative to the scrolled panel. None of the numbers has a
    // default; the constructor fills them all.
    int innerWidth, labelWidth, controlWidth, folderRowY, contentHeight;
    int columnLeft[3], headingY[6], rowY[6];
    juce::Rectangle<int> title, validation, log, generate, exportWavs, stop, play, viewport;
};

// Built during static initialisation, before any fixture exists, so LogText::ready() must not
// depend on a running component.
const juce::String readyMessage = LogText::ready();

// JUCE keeps a slider's value box as a child Label, found here by its type. Without one, the text
// returned equals no expected value, so the comparison fails with a readable message instead of
// crashing on a null pointer.
juce::String valueBoxText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box->getText();

    return "<no value box>";
}

// The pattern must cover the text from first to last character, so an extra log line makes the
// match fail, where a search would pass over it.
bool matchesWholly (const juce::String& text, const std::string& pattern)
{
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

/** A pattern that matches exactly this text. */
std::string literally (const juce::String& text)
{
    // Static, because compiling a regular expression is slow and the pattern never changes. The
    // class lists the characters that have a meaning of their own in a pattern.
    static const std::regex special (R"([.^$|()\[\]{}*+?\\])");
    // In the replacement, $& stands for the matched character, so each special one gets a
    // backslash before it: "a.wav (2)" becomes "a\.wav \(2\)".
    return std::regex_replace (text.toStdString(), special, R"(\$&)");
}

// Supplies the mouse event that a viewport wants along with a wheel movement. The event holds only
// position, time and target; the downward direction is in the wheel details that the caller passes
// beside it.
juce::MouseEvent wheelDown (juce::Component& target)
{
    // Used both as the event's time and as the time of the mouse press. With the same position for
    // both and no clicks, the event cannot pass for a drag or a click.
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

// Joins id and text, as in "1 Tukey (cosine)", so that comparing one list checks the ids, the
// texts and their order together.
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
    // The fixture's component was made at an unknown moment, so a new one is created between two
    // clock readings, which its stamp must then lie between.
    const auto before = juce::Time::getCurrentTime().formatted ("%H:%M:%S");
    create();
    const auto after = juce::Time::getCurrentTime().formatted ("%H:%M:%S");

    const auto log = ui().logView().getText();
    // An assertion, because the fixed positions used to cut out the stamp below are right only if
    // the line has this form. The match also proves that the ready line is the only one.
    ASSERT_TRUE (matchesWholly (log, R"(\[\d\d:\d\d:\d\d\] )" + literally (LogText::ready()) + R"(\n)")) << log;
    // Skips the opening bracket and takes the eight characters of a stamp such as 12:34:56.
    const auto stamp = log.substring (1, 9);
    // The stamps have leading zeros, so comparing them as text orders them by time. The two
    // equality checks also cover a midnight between the readings, where after would sort below
    // before.
    EXPECT_TRUE (stamp == before || stamp == after || (stamp > before && stamp < after)) << stamp << " not in " << before << " .. " << after;

    // Holds the button by reference, so the facts can be copied into the list below and still
    // refer to the real controls.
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

    // Without a result the player has no signal either, which goes with Play and Export being
    // disabled above.
    EXPECT_EQ (ui().currentResult(), nullptr);
    EXPECT_EQ (ui().player().getSignal(), nullptr);
    EXPECT_FALSE (ui().player().isPlaying());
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

    // The highlight test further down takes its warning colour from this label and looks for it by
    // pixel range. This orange, 255/165/0 in red, green and blue, lies inside that range; a new
    // colour here may need a new range there.
    auto& validation = ui().validationLabel();
    EXPECT_EQ (validation.findColour (juce::Label::textColourId), juce::Colour (0xffffa500));
    EXPECT_FLOAT_EQ (validation.getFont().getHeight(), 13.0f);
    EXPECT_EQ (validation.getText(), "");
    EXPECT_EQ (validation.getParentComponent(), component.get());
}

// Covers the awkward messages: an empty one still makes a stamped line, and leading spaces
// survive, which keeps indented paths aligned under the line they belong to.
TEST_F (MainComponentFrame, EveryLogLineIsStampedAndAddedAtTheBottom)
{
    ui().appendLog (LogText::playing());
    ui().appendLog ("");
    ui().appendLog ("  Sweep:    /a/b.wav");

    const auto log = ui().logView().getText();
    // Ends with the blank after the bracket, so the line of the empty message must be the stamp,
    // that blank and the line break.
    const std::string stamp = R"(\[\d\d:\d\d:\d\d\] )";
    EXPECT_TRUE (matchesWholly (log, stamp + literally (LogText::ready()) + R"(\n)" + stamp + literally (LogText::playing()) + R"(\n)" + stamp + R"(\n)" + stamp + R"(  Sweep:    /a/b\.wav\n)"))
        << log;
}

TEST_F (MainComponentFrame, PaintFillsWithTheWindowBackground)
{
    // Paints the component and its children into an image at its own scale, so that image pixels
    // and component coordinates are the same. The sample points below must therefore lie where no
    // child paints.
    const auto snapshot = component->createComponentSnapshot (component->getLocalBounds(), false);
    // Asked of the look and feel rather than written as a number, so the test still holds if the
    // theme's colour changes.
    const auto background = component->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    // The margins around the controls show the component's own painting.
    for (const auto& point : { juce::Point<int> { 2, 2 }, juce::Point<int> { LayoutData::width - 3, 400 }, juce::Point<int> { 500, LayoutData::height - 3 } })
        EXPECT_EQ (snapshot.getPixelAt (point.x, point.y), background) << point.toString();
}

//==============================================================================
TEST_F (MainComponentFrame, LaysOutTheWindowAt1050By650)
{
    // Checked first and fatally: with another start size every placement below would fail and hide
    // the real cause.
    ASSERT_EQ (component->getWidth(), LayoutData::width);
    ASSERT_EQ (component->getHeight(), LayoutData::height);
    const ExpectedLayout expected (LayoutData::width, LayoutData::height);

    // Pairs a control with its expected bounds. As getBounds() is relative to the parent, window
    // controls and panel controls can share one list, each with rectangles in its parent's
    // coordinates.
    struct Placement
    {
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };

    const Placement placements[] = {
        { ui().titleLabel(), expected.title },
        { ui().settingsViewport(), expected.viewport },
        { ui().generateButton(), expected.generate },
        { ui().exportButton(), expected.exportWavs },
        { ui().playButton(), expected.play },
        { ui().stopButton(), expected.stop },
        { ui().logView(), expected.log },
        { ui().validationLabel(), expected.validation },

        // The settings panel, in its own coordinates.
        { ui().sweepHeading(), expected.heading (0) },
        { ui().typeLabel(), expected.label (0, 0) },
        { ui().typeCombo(), expected.control (0, 0) },
        { ui().startFrequencyLabel(), expected.label (1, 0) },
        { ui().startFrequencySlider(), expected.control (1, 0) },
        { ui().endFrequencyLabel(), expected.label (1, 1) },
        { ui().endFrequencySlider(), expected.control (1, 1) },
        { ui().timingHeading(), expected.heading (2) },
        { ui().sweepTimeLabel(), expected.label (2, 0) },
        { ui().sweepTimeSlider(), expected.control (2, 0) },
        { ui().preSilenceLabel(), expected.label (2, 1) },
        { ui().preSilenceSlider(), expected.control (2, 1) },
        { ui().postSilenceLabel(), expected.label (2, 2) },
        { ui().postSilenceSlider(), expected.control (2, 2) },
        { ui().fadesHeading(), expected.heading (3) },
        { ui().fadeInLabel(), expected.label (3, 0) },
        { ui().fadeInSlider(), expected.control (3, 0) },
        { ui().fadeOutLabel(), expected.label (3, 1) },
        { ui().fadeOutSlider(), expected.control (3, 1) },
        { ui().fadeShapeLabel(), expected.label (3, 2) },
        { ui().fadeShapeCombo(), expected.control (3, 2) },
        { ui().formatHeading(), expected.heading (4) },
        { ui().levelLabel(), expected.label (4, 0) },
        { ui().levelSlider(), expected.control (4, 0) },
        { ui().sampleRateLabel(), expected.label (4, 1) },
        { ui().sampleRateCombo(), expected.control (4, 1) },
        { ui().bitDepthLabel(), expected.label (4, 2) },
        { ui().bitDepthCombo(), expected.control (4, 2) },
        { ui().outputHeading(), expected.heading (5) },
        { ui().outputNameLabel(), expected.label (5, 0) },
        { ui().outputNameEditor(), expected.control (5, 0) },
        { ui().chooseFolderButton(), expected.folderButton() },
        { ui().outputFolderLabel(), expected.folderLabel() },
        { ui().settingsContent(), expected.content() },
    };

    // The visibility check matters because bounds are set whether or not a control is shown.
    for (const auto& placement : placements)
    {
        EXPECT_EQ (placement.component.getBounds(), placement.bounds) << placement.component.getName() << " / " << placement.component.getTitle();
        EXPECT_TRUE (placement.component.isVisible());
    }

    // Ties the two halves of the list together: the panel coordinates above mean something only if
    // this is the component that the viewport scrolls.
    EXPECT_EQ (ui().settingsViewport().getViewedComponent(), &ui().settingsContent());

    // The pieces meet without gaps or overlaps, top to bottom.
    EXPECT_EQ (expected.viewport.getBottom(), expected.generate.getY());
    // These lines compare the expected layout with itself, so they guard the constants. The loop
    // above is what ties the real component to those numbers.
    EXPECT_EQ (expected.generate.getBottom() + LayoutData::logGap, expected.log.getY());
    EXPECT_EQ (expected.validation.getBottom() + LayoutData::bottomGap + LayoutData::margin, LayoutData::height);
}

TEST_F (MainComponentFrame, WiderWindowsWidenTheColumnsWithinTheirLimits)
{
    // An ordinary large window, one wide enough to stop the labels growing, and one so narrow that
    // the controls are held at their minimum.
    for (const auto& [width, height] : { std::pair { 1600, 900 }, std::pair { 3000, 700 }, std::pair { 150, 650 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        // JUCE lays the component out again within this call, so the bounds can be read at once
        // without running the message loop.
        component->setSize (width, height);
        const ExpectedLayout expected (width, height);

        EXPECT_EQ (ui().settingsViewport().getBounds(), expected.viewport);
        EXPECT_EQ (ui().settingsContent().getBounds(), expected.content());

        // The level row fills all three columns with a label and a control each, so one row is
        // enough to check every column's position and both widths.
        const std::pair<juce::Label*, juce::Component*> lastRowOfColumns[] = {
            { &ui().levelLabel(), &ui().levelSlider() },
            { &ui().sampleRateLabel(), &ui().sampleRateCombo() },
            { &ui().bitDepthLabel(), &ui().bitDepthCombo() },
        };

        for (int column = 0; column < 3; ++column)
        {
            const auto [label, control] = lastRowOfColumns[column];
            EXPECT_EQ (label->getBounds(), expected.label (4, column));
            EXPECT_EQ (control->getBounds(), expected.control (4, column));
        }

        EXPECT_EQ (ui().chooseFolderButton().getBounds(), expected.folderButton());
        EXPECT_EQ (ui().outputFolderLabel().getBounds(), expected.folderLabel());

        // Labels never grow beyond their limit, controls never shrink below theirs.
        EXPECT_LE (ui().levelLabel().getWidth(), LayoutData::maximumLabelWidth);
        EXPECT_GE (ui().levelSlider().getWidth(), LayoutData::minimumControlWidth);
    }

    // Both limits are reached by these sizes.
    EXPECT_EQ (ExpectedLayout (3000, 700).labelWidth, LayoutData::maximumLabelWidth);
    // Without this pair, the limit checks in the loop could pass for sizes that never come near a
    // limit.
    EXPECT_EQ (ExpectedLayout (150, 650).controlWidth, LayoutData::minimumControlWidth);
}

TEST_F (MainComponentFrame, SettingsPanelScrollsOnlyWhenTheWindowIsTooShortForIt)
{
    auto& viewport = ui().settingsViewport();
    // Both asks and acts: it sends one wheel step down and returns whether the viewport used it.
    // Each call that returns true has therefore moved the view.
    auto wheelMoves = [&viewport]
    { return viewport.useMouseWheelMoveIfNeeded (wheelDown (viewport), { 0.0f, -1.0f, false, false, false }); };

    // At the start-up size and taller, the whole panel shows and nothing scrolls.
    for (const auto height : { LayoutData::height, 1200 })
    {
        SCOPED_TRACE (height);
        component->setSize (LayoutData::width, height);
        const ExpectedLayout expected (LayoutData::width, height);
        // A precondition rather than a result: if the last row did not fit, the absence of a
        // scroll bar below would prove nothing.
        ASSERT_GE (viewport.getHeight(), expected.panelBottom());
        EXPECT_FALSE (viewport.isVerticalScrollBarShown());
        EXPECT_FALSE (viewport.isHorizontalScrollBarShown());
        EXPECT_FALSE (wheelMoves());
        EXPECT_EQ (viewport.getViewPosition(), juce::Point<int>());
        EXPECT_EQ (ui().settingsContent().getBounds(), expected.content());
        // The view is at the top here, so a bottom edge within the view height means that the
        // folder row is fully visible.
        EXPECT_LE (ui().outputFolderLabel().getBottom(), viewport.getViewHeight());
    }

    // Too short for the last row: a vertical scroll bar, and the wheel reaches the folder row.
    component->setSize (LayoutData::width, 500);
    const ExpectedLayout expected (LayoutData::width, 500);
    // The opposite precondition: 500 must really be too short for the folder row, or the scroll
    // bar expected next would have no reason to appear.
    ASSERT_LT (viewport.getHeight(), expected.panelBottom());
    EXPECT_TRUE (viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());
    // The scroll bar must not make the panel narrower or lay it out again; it keeps the size
    // worked out from the window alone.
    EXPECT_EQ (ui().settingsContent().getBounds(), expected.content());

    // Scrolls until the viewport no longer uses the wheel, which means the end is reached. The
    // limit of 50 steps keeps a viewport that always reports a movement from hanging the test.
    for (int i = 0; i < 50 && wheelMoves(); ++i)
    {
    }

    EXPECT_GT (viewport.getViewPositionY(), 0);
    EXPECT_EQ (viewport.getViewPositionX(), 0);
    // Both sides are in the panel's coordinates: the view's top plus its height is the lowest line
    // visible, and the folder row must end above or on it.
    EXPECT_LE (ui().outputFolderLabel().getBottom(), viewport.getViewPositionY() + viewport.getViewHeight());

    // Back at the start-up size the panel shows from the top again.
    component->setSize (LayoutData::width, LayoutData::height);
    EXPECT_FALSE (viewport.isVerticalScrollBarShown());
    // A scroll position left over from the short window would hide the first rows, with no scroll
    // bar to bring them back.
    EXPECT_EQ (viewport.getViewPosition(), juce::Point<int>());
}

//==============================================================================
using SettingsPanel = MainComponentFixture;

TEST_F (SettingsPanel, SlidersStartAtTheirDefaultsWithRangeStepAndUnit)
{
    // What one slider row must show. The range is a reference to an array of exactly three numbers
    // (minimum, maximum and step), so an array of another length does not compile here.
    struct SliderFact
    {
        juce::Label& label;
        const char* labelText;
        juce::Slider& slider;
        const double (&range)[3];
        double value;
        const char* shown;
        bool logarithmic;
    };

    using namespace SettingsPanelData;

    // The ranges come from the shared panel data, while default values and shown texts are written
    // out, so an accidental change of a default or of the number of decimals is caught.
    const SliderFact facts[] = {
        { ui().startFrequencyLabel(), "Start Frequency", ui().startFrequencySlider(), startFrequency, 20, "20 Hz", true },
        { ui().endFrequencyLabel(), "End Frequency", ui().endFrequencySlider(), endFrequency, 20000, "20000 Hz", true },
        { ui().sweepTimeLabel(), "Sweep Time", ui().sweepTimeSlider(), sweepSeconds, 10, "10.0 s", false },
        { ui().preSilenceLabel(), "Pre-Silence", ui().preSilenceSlider(), preSilenceSeconds, 0, "0.0 s", false },
        { ui().postSilenceLabel(), "Post-Silence", ui().postSilenceSlider(), postSilenceSeconds, 3, "3.0 s", false },
        { ui().fadeInLabel(), "Fade In", ui().fadeInSlider(), fadeInSeconds, 0.05, "0.050 s", false },
        { ui().fadeOutLabel(), "Fade Out", ui().fadeOutSlider(), fadeOutSeconds, 0, "0.000 s", false },
        { ui().levelLabel(), "Level", ui().levelSlider(), levelDbfs, -3, "-3.0 dBFS", false },
    };

    for (const auto& fact : facts)
    {
        SCOPED_TRACE (fact.labelText);
        EXPECT_EQ (fact.label.getText(), fact.labelText);
        EXPECT_FLOAT_EQ (fact.label.getFont().getHeight(), 13.0f);
        EXPECT_FALSE (fact.label.getFont().isBold());
        EXPECT_EQ (fact.label.getParentComponent(), &ui().settingsContent());
        EXPECT_EQ (fact.slider.getParentComponent(), &ui().settingsContent());

        // Exact comparison is right here, since the slider should hold the very numbers from the
        // table with no arithmetic in between.
        EXPECT_EQ (fact.slider.getMinimum(), fact.range[0]);
        EXPECT_EQ (fact.slider.getMaximum(), fact.range[1]);
        EXPECT_EQ (fact.slider.getInterval(), fact.range[2]);
        EXPECT_EQ (fact.slider.getValue(), fact.value);
        // Checks the rounding and the unit together: a fade of 0.05 must read "0.050 s", with
        // three decimals, while the times above it have one.
        EXPECT_EQ (valueBoxText (fact.slider), fact.shown);

        EXPECT_EQ (fact.slider.getSliderStyle(), juce::Slider::LinearHorizontal);

        // A logarithmic track has the geometric middle of its range in its middle.
        const auto middle = fact.slider.proportionOfLengthToValue (0.5);
        // For the start frequency, from 1 to 20000 Hz, the middle of the track must be about 141.4
        // Hz; a linear track would give 10000.5. The tolerance grows with the maximum, so for the
        // level, from -60 to 0 dBFS, it is zero and the middle must be exactly -30.
        EXPECT_NEAR (middle, fact.logarithmic ? std::sqrt (fact.range[0] * fact.range[1]) : 0.5 * (fact.range[0] + fact.range[1]), 1e-6 * fact.range[1]);
        EXPECT_EQ (fact.slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_EQ (fact.slider.getTextBoxWidth(), LayoutData::sliderBoxWidth);
        EXPECT_EQ (fact.slider.getTextBoxHeight(), LayoutData::sliderBoxHeight);
        EXPECT_TRUE (fact.slider.isTextBoxEditable());
    }
}

TEST_F (SettingsPanel, CombosNameAndOutputStartAtTheirDefaults)
{
    // The items are held as "id text" strings, the form that itemsOf returns.
    struct ComboFact
    {
        juce::Label& label;
        const char* labelText;
        juce::ComboBox& combo;
        juce::StringArray items;
        juce::String selected;
    };

    // "1 44100", "2 48000", ...: the rates offered, in order, with ids from 1.
    juce::StringArray sampleRateItems;

    // The list's size before each addition, plus one, is the next id, so the first rate gets 1.
    // Taking the rates from the shared data means that a rate added there is expected here without
    // an edit.
    for (const auto rate : SampleRateData::sampleRates)
        sampleRateItems.add (juce::String (sampleRateItems.size() + 1) + " " + juce::String (juce::roundToInt (rate)));

    ASSERT_EQ (sampleRateItems.size(), (int) std::size (SampleRateData::sampleRates));

    // The selected sample rate is taken from a default SweepParameters, which ties the combo's
    // start to the engine's own default; the other selections are written out.
    const ComboFact facts[] = {
        { ui().typeLabel(), "Type", ui().typeCombo(), { "1 Exponential (log)", "2 Linear" }, "Exponential (log)" },
        { ui().fadeShapeLabel(), "Fade Shape", ui().fadeShapeCombo(), { "1 Tukey (cosine)", "2 Linear" }, "Tukey (cosine)" },
        { ui().sampleRateLabel(), "Sample Rate", ui().sampleRateCombo(), sampleRateItems, juce::String (juce::roundToInt (SweepParameters().sampleRate)) },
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
    // No folder is shown until the user has chosen one.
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
        // Bold and one point higher than the row labels, which the slider test requires to be
        // plain: this is what sets a heading apart from a row.
        EXPECT_TRUE (fact.heading.getFont().isBold()) << fact.text;
        EXPECT_TRUE (fact.heading.isVisible()) << fact.text;
        EXPECT_EQ (fact.heading.getParentComponent(), &ui().settingsContent()) << fact.text;
    }
}

TEST_F (SettingsPanel, ParametersStartAtTheirDefaults)
{
    // A fresh object is the reference, so this fails when a control starts at a value other than
    // the engine's default, even if each looks right by itself.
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
    // Setting the controls up must not count as a change by the user, or the version would start
    // above zero.
    EXPECT_EQ (ui().settingsVersion(), 0);
}

TEST_F (SettingsPanel, EachSignalControlRebuildsParametersAndCountsAsAChange)
{
    using P = SweepParameters;

    // One step: what to do to a control, and a check on the parameters that result. The steps are
    // functions because they must run one after another, not when the table is built.
    struct Change
    {
        const char* what;
        std::function<void()> act;
        std::function<bool (const P&)> holds;
    };

    // The order matters, because a control set to the value it already has reports no change.
    // Linear therefore comes before Exponential, which is the start value, and sample rate index 1
    // and the 24-bit depth, both defaults, are left out. The steps with index -1 clear a combo:
    // the rate then falls back to its own constant and the fade shape to Linear. The latter
    // follows the Tukey step, so Linear cannot be a leftover.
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
        { "rate index 0", [&]
          { selectIndex (ui().sampleRateCombo(), 0); },
          [] (const P& p)
          { return p.sampleRate == SampleRateData::sampleRates[0]; } },
        { "rate index 2", [&]
          { selectIndex (ui().sampleRateCombo(), 2); },
          [] (const P& p)
          { return p.sampleRate == SampleRateData::sampleRates[2]; } },
        { "rate index 3", [&]
          { selectIndex (ui().sampleRateCombo(), 3); },
          [] (const P& p)
          { return p.sampleRate == SampleRateData::sampleRates[3]; } },
        { "rate index 4", [&]
          { selectIndex (ui().sampleRateCombo(), 4); },
          [] (const P& p)
          { return p.sampleRate == SampleRateData::sampleRates[4]; } },
        { "no rate", [&]
          { selectIndex (ui().sampleRateCombo(), -1); },
          [] (const P& p)
          { return p.sampleRate == SampleRateData::fallbackSampleRate; } },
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

    // Counted along from the current value, so the loop tests the increase of each step and not an
    // absolute number.
    auto version = ui().settingsVersion();

    for (const auto& change : changes)
    {
        change.act();
        EXPECT_TRUE (change.holds (ui().parameters())) << change.what;
        // Exactly one more for each step: a change that is missed, or a handler that runs twice,
        // breaks the count here and in the steps after it.
        EXPECT_EQ (ui().settingsVersion(), ++version) << change.what;
        // No control sets this policy, so a rebuild that starts from a new object must still end
        // with it.
        EXPECT_EQ (ui().parameters().existingFilePolicy, P::ExistingFilePolicy::AppendNumber) << change.what;
    }

    // Each rebuild reads every control, so the earlier changes are all still there.
    const auto& p = ui().parameters();
    // These were set early in the table and have been through many rebuilds since; a rebuild that
    // read only the control just moved would have lost them.
    EXPECT_EQ (p.startFrequency, 440.0);
    EXPECT_EQ (p.levelDbfs, -12.0);
    EXPECT_EQ (p.fadeOutSeconds, 0.125);
    EXPECT_EQ (p.outputName, "Tarnwell");
}

TEST_F (SettingsPanel, TypingTheOutputNameKeepsTheSettingsVersion)
{
    // Inserts at the caret as typing does, rather than replacing the text. The editor reports its
    // change through a posted message, so the parameters are current only after the flush.
    auto& editor = ui().outputNameEditor();
    editor.moveCaretToEnd();
    editor.insertTextAtCaret (" room 2 ");
    ASSERT_TRUE (MessagePump::flush());

    // The blank at the end stays: the name is taken as typed, without trimming.
    EXPECT_EQ (ui().parameters().outputName, "Tarnwell room 2 ");
    EXPECT_EQ (ui().settingsVersion(), 0);

    editor.selectAll();
    // Inserting nothing over a selection deletes it, so this leaves an empty field. The empty name
    // reaches the parameters as it is, for validation to judge.
    editor.insertTextAtCaret ("");
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (ui().parameters().outputName, "");
    EXPECT_EQ (ui().settingsVersion(), 0);
}

//==============================================================================
TEST_F (SettingsPanel, ValidationMessagesAreJoinedInOrderAndGateGenerate)
{
    // One full setting of the controls involved and the whole text expected on the validation
    // line; an empty text means valid.
    struct Case
    {
        double start, end, sweep, fadeIn;
        int rateIndex;
        const char* message;
    };

    // The Nyquist limit is half the sample rate and itself not allowed: at 48000 Hz, 23999 passes
    // and 24000 does not. Index 0 is 44100 Hz, hence 22050 in its message. Equal start and end
    // frequencies are refused as well. The last two cases break two rules at once, with a fade-in
    // of 0.2 s in a sweep of 0.1 s, and fix both the order and the separator of the messages.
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
        // Each case sets all five controls, so none depends on what the case before it left
        // behind.
        setSlider (ui().sweepTimeSlider(), c.sweep);
        setSlider (ui().startFrequencySlider(), c.start);
        setSlider (ui().endFrequencySlider(), c.end);
        selectIndex (ui().sampleRateCombo(), c.rateIndex);

        EXPECT_EQ (ui().validationLabel().getText(), c.message);
        // Works in both directions: Generate must be off when there is a message and on when there
        // is none.
        EXPECT_EQ (ui().generateButton().isEnabled(), juce::String (c.message).isEmpty());
        // Validity gates Generate only.
        EXPECT_FALSE (ui().playButton().isEnabled());
        // No sweep is generated in this test, so Play and Export have nothing to work on even in
        // the valid cases.
        EXPECT_FALSE (ui().exportButton().isEnabled());
    }
}

TEST_F (SettingsPanel, ChoosingNinetySixKilohertzClearsTheNyquistMessage)
{
    // Above half of the default 48000 Hz, but below half of 96000 Hz, so the rate alone decides
    // whether this end frequency is valid.
    setSlider (ui().endFrequencySlider(), 30000);
    EXPECT_EQ (ui().validationLabel().getText(), "End frequency must be below Nyquist (24000 Hz).");
    EXPECT_FALSE (ui().generateButton().isEnabled());

    // The end frequency is not touched again: changing the rate must validate the whole set of
    // parameters anew and not only the control that moved.
    selectIndex (ui().sampleRateCombo(), 3);
    EXPECT_EQ (ui().sampleRateCombo().getText(), "96000");
    EXPECT_EQ (ui().validationLabel().getText(), "");
    EXPECT_TRUE (ui().generateButton().isEnabled());
}

//==============================================================================
TEST_F (SettingsPanel, TheRowsTheMessagesNameAreHighlightedUntilTheSettingsAreValid)
{
    // Read from the validation line, so the rows are held to the same colour as the message they
    // belong to.
    const auto warning = ui().validationLabel().findColour (juce::Label::textColourId);

    // Drawn in the warning colour: some pixel of the label's text is orange.
    auto drawnInWarningColour = [] (juce::Label& label)
    {
        // Checks what is really painted, as a colour may be set on a label and still not be used
        // when it draws.
        const auto image = label.createComponentSnapshot (label.getLocalBounds(), false);

        // The ranges leave room around the orange because smoothed glyph edges mix with the
        // background. One pixel inside them is enough; plain grey or white text fails on the blue
        // limit alone.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getRed() > 200 && pixel.getGreen() > 110 && pixel.getGreen() < 190 && pixel.getBlue() < 60)
                    return true;

        return false;
    };

    // A fault made through the controls, with the labels expected to light up for it. They are
    // stored as accessor functions, not as references, because the component is recreated for each
    // case and a stored reference would dangle.
    struct Case
    {
        const char* what;
        std::function<void()> makeInvalid;
        // Looked up in each case's own component.
        std::vector<juce::Label& (MainComponentTestAccess::*) ()> named;
    };

    using A = MainComponentTestAccess;

    // A message lights up each row that could resolve it. Too high an end frequency, for instance,
    // marks the sample rate too, since a higher rate would also make it valid.
    const Case cases[] = {
        { "end not above start", [&]
          { setSlider (ui().startFrequencySlider(), 5000); setSlider (ui().endFrequencySlider(), 1000); },
          { &A::startFrequencyLabel, &A::endFrequencyLabel } },
        { "end above Nyquist", [&]
          { setSlider (ui().endFrequencySlider(), 30000); },
          { &A::endFrequencyLabel, &A::sampleRateLabel } },
        { "fades longer than the sweep", [&]
          { setSlider (ui().sweepTimeSlider(), 0.1); setSlider (ui().fadeInSlider(), 0.2); },
          { &A::sweepTimeLabel, &A::fadeInLabel, &A::fadeOutLabel } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new component for each case, so no highlight from the case before can pass for one of
        // this case.
        destroy();
        create();

        std::vector<juce::Label*> rowLabels;

        // Every row that has a label, not only those a case names, so that a highlight on the
        // wrong row is noticed as well.
        for (auto* label : { &ui().typeLabel(), &ui().startFrequencyLabel(), &ui().endFrequencyLabel(), &ui().sweepTimeLabel(), &ui().preSilenceLabel(), &ui().postSilenceLabel(), &ui().fadeInLabel(), &ui().fadeOutLabel(), &ui().fadeShapeLabel(), &ui().levelLabel(), &ui().sampleRateLabel(), &ui().bitDepthLabel(), &ui().outputNameLabel() })
        {
            // Before the fault no label may have the warning colour; otherwise the comparison
            // below could not tell a highlight from a label's normal look.
            ASSERT_NE (label->findColour (juce::Label::textColourId), warning) << label->getText();
            rowLabels.push_back (label);
        }

        c.makeInvalid();
        // If the fault produced no message, missing highlights would be correct and the checks
        // below would mislead.
        ASSERT_NE (ui().validationLabel().getText(), "");

        for (auto* label : rowLabels)
        {
            // Calls each stored accessor on the current component and compares addresses, which
            // tells whether this very label is among those named.
            const auto named = std::any_of (c.named.begin(), c.named.end(), [&] (auto labelOf)
                                            { return &(ui().*labelOf)() == label; });
            // Compares two truth values, so it fails both for a named row left plain and for any
            // other row that is coloured.
            EXPECT_EQ (label->findColour (juce::Label::textColourId) == warning, named) << label->getText();
            EXPECT_EQ (drawnInWarningColour (*label), named) << label->getText();
        }

        // Valid again: every highlight is gone.
        destroy();
        // Starts over from a new component and then mends the fault, so this half rests on nothing
        // the first half did.
        create();
        c.makeInvalid();
        // Puts back the defaults of all four sliders that the cases move, so the same lines mend
        // whichever fault was made.
        setSlider (ui().startFrequencySlider(), 20);
        setSlider (ui().endFrequencySlider(), 20000);
        setSlider (ui().sweepTimeSlider(), 10);
        setSlider (ui().fadeInSlider(), 0.05);
        ASSERT_EQ (ui().validationLabel().getText(), "");

        // The rows that the three cases name between them, so each highlight made above is checked
        // for having gone.
        for (auto* label : { &ui().startFrequencyLabel(), &ui().endFrequencyLabel(), &ui().sweepTimeLabel(), &ui().fadeInLabel(), &ui().fadeOutLabel(), &ui().sampleRateLabel() })
        {
            EXPECT_NE (label->findColour (juce::Label::textColourId), warning) << label->getText();
            EXPECT_FALSE (drawnInWarningColour (*label)) << label->getText();
        }
    }
}

TEST_F (SettingsPanel, EveryValidationMessageNamesARowToHighlight)
{
    using P = SweepParameters;
    // Not a number compares false with everything, so a plain range check such as "above the
    // maximum" would let it through.
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // The faults go straight into the parameters because sliders keep to their ranges and could
    // not produce most of them. Each starts from the defaults, so a fade-in of 20 s, for example,
    // is longer than the 10 s sweep. The extreme frequencies are finite and below half of their
    // sample rate, yet their ratio of 1e600 overflows a double. The name of 300 characters is over
    // the limit of 243 bytes.
    const std::function<void (P&)> faults[] = {
        [] (P& p)
        { p.startFrequency = 0.0; },
        [] (P& p)
        { p.endFrequency = p.startFrequency; },
        [] (P& p)
        { p.endFrequency = 30000.0; },
        [] (P& p)
        { p.sweepSeconds = 0.0; },
        [] (P& p)
        { p.preSilenceSeconds = -1.0; },
        [] (P& p)
        { p.postSilenceSeconds = -1.0; },
        [] (P& p)
        { p.fadeInSeconds = -1.0; },
        [] (P& p)
        { p.fadeInSeconds = 20.0; },
        [] (P& p)
        { p.sampleRate = 0.0; },
        [nan] (P& p)
        { p.levelDbfs = nan; },
        [] (P& p)
        { p.startFrequency = 1.0e-300; p.endFrequency = 1.0e300; p.sampleRate = 1.0e308; },
        [] (P& p)
        { p.sweepSeconds = 1.0e-9; },
        [] (P& p)
        { p.postSilenceSeconds = 1.0e6; },
        [] (P& p)
        { p.levelDbfs = 1000.0; },
        [] (P& p)
        { p.outputName = ""; },
        [] (P& p)
        { p.outputName = "../evil"; },
        [] (P& p)
        { p.outputName = juce::String::repeatedString ("x", 300); },
    };

    // Collects each distinct message once, for the count after the loop.
    juce::StringArray seen;

    for (const auto& fault : faults)
    {
        P p;
        fault (p);

        // One fault may bring several messages, and each must name a row.
        for (const auto& message : p.validate())
        {
            // The highlight recognises messages by their text, so rewording one in validate()
            // without its counterpart leaves a row dark and fails here. A new message needs a
            // fault of its own in the table above to be covered.
            EXPECT_TRUE (ui().validationHighlight().namesAnyRow (message)) << message;
            seen.addIfNotAlreadyThere (message);
        }
    }

    // Each fault above made a message of its own.
    EXPECT_GE (seen.size(), (int) std::size (faults)) << seen.joinIntoString (" | ");
}

//==============================================================================
TEST_F (SettingsPanel, ChooseFolderShowsTheChosenPathAndCancelChangesNothing)
{
    // Takes the place of the system's folder dialog for the length of this test. What it should
    // answer has to be set before each click, because the click is what opens the dialog.
    ZenityStub zenity;
    const auto folder = uniqueTempFile ("tarnwell-folder-");
    // The folder must really exist, since a choice that does not is ignored, as the last part of
    // this test shows.
    ASSERT_TRUE (folder.createDirectory());

    zenity.answer (folder);
    click (ui().chooseFolderButton());
    // The number counts the dialogs closed since the stub was made, not since the last click,
    // hence 1, 2 and 3 in the three parts.
    ASSERT_TRUE (zenity.waitUntilClosed (1));

    // Looks at how the dialog was asked for: without the directory option it would offer files
    // instead of folders.
    const auto arguments = zenity.lastArguments();
    EXPECT_TRUE (arguments.contains ("--file-selection")) << arguments.joinIntoString (" ");
    EXPECT_TRUE (arguments.contains ("--title=Choose output folder")) << arguments.joinIntoString (" ");
    EXPECT_TRUE (arguments.contains ("--directory")) << arguments.joinIntoString (" ");

    EXPECT_EQ (ui().outputFolderLabel().getText(), folder.getFullPathName());
    EXPECT_EQ (ui().parameters().outputFolder, folder.getFullPathName());
    // The folder, like the name, does not change the signal, so choosing one must not count as a
    // settings change.
    EXPECT_EQ (ui().settingsVersion(), 0);

    // Cancelled: the earlier choice stays.
    zenity.cancel();
    click (ui().chooseFolderButton());
    ASSERT_TRUE (zenity.waitUntilClosed (2));
    // Label and parameters are both checked, because they are two copies of the choice and a
    // cancel could clear just one of them.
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
