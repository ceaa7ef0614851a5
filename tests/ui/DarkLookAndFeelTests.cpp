#include <gtest/gtest.h>

#include "ui/DarkLookAndFeel.h"

#include <cstdlib>

namespace
{
struct ColourRow
{
    int id;
    juce::uint32 argb;
    const char* name;
};

/** Renders only the look-and-feel's button background, on a transparent
        image the size of the button, so that every pixel it touches shows.
    */
class ButtonBackgroundTest : public ::testing::Test
{
protected:
    ButtonBackgroundTest() { button.setLookAndFeel (&lookAndFeel); }
    ~ButtonBackgroundTest() override { button.setLookAndFeel (nullptr); }

    juce::Image render (int width, int height, bool highlighted = false, bool down = false)
    {
        button.setSize (width, height);
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g,
                                          button,
                                          button.findColour (juce::TextButton::buttonColourId),
                                          highlighted,
                                          down);
        return image;
    }

    static juce::uint32 pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    /** Anti-aliased edges come back un-premultiplied, so allow a little rounding. */
    static void expectNear (const juce::Image& image, int x, int y, juce::uint32 expected, int tolerance)
    {
        const auto actual = image.getPixelAt (x, y);
        const auto wanted = juce::Colour (expected);
        const auto near = [tolerance] (int a, int b)
        { return std::abs (a - b) <= tolerance; };

        EXPECT_TRUE (near (actual.getAlpha(), wanted.getAlpha()) && near (actual.getRed(), wanted.getRed())
                     && near (actual.getGreen(), wanted.getGreen()) && near (actual.getBlue(), wanted.getBlue()))
            << "pixel (" << x << ", " << y << ") is " << actual.toString() << ", expected about " << wanted.toString();
    }

    static bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return a.getBounds() == b.getBounds();
    }

    DarkLookAndFeel lookAndFeel;
    juce::TextButton button;
};
}

//==============================================================================
TEST (DarkLookAndFeel, ReplacesTheTwelveColours)
{
    const ColourRow rows[] = {
        { 0x1005700, 0xff212121, "ResizableWindow::backgroundColourId" },
        { 0x1002800, 0xff1c1c1c, "ListBox::backgroundColourId" },
        { 0x1005400, 0xff404040, "GroupComponent::outlineColourId" },
        { 0x1005410, 0xffffffff, "GroupComponent::textColourId" },
        { 0x1000281, 0xffffffff, "Label::textColourId" },
        { 0x1000100, 0xff2d2d2d, "TextButton::buttonColourId" },
        { 0x1000102, 0xffffffff, "TextButton::textColourOffId" },
        { 0x1001800, 0xff212121, "AlertWindow::backgroundColourId" },
        { 0x1001810, 0xffffffff, "AlertWindow::textColourId" },
        { 0x1001820, 0xff404040, "AlertWindow::outlineColourId" },
        { 0x1000700, 0xff1c1c1c, "PopupMenu::backgroundColourId" },
        { 0x1000600, 0xffffffff, "PopupMenu::textColourId" },
    };

    DarkLookAndFeel lookAndFeel;

    for (const auto& row : rows)
        EXPECT_EQ (lookAndFeel.findColour (row.id).getARGB(), row.argb) << row.name;
}

TEST (DarkLookAndFeel, KeepsTheDarkSchemeForEverythingElse)
{
    const ColourRow rows[] = {
        { juce::TextEditor::backgroundColourId, 0, "TextEditor::backgroundColourId" },
        { juce::TextEditor::textColourId, 0, "TextEditor::textColourId" },
        { juce::ComboBox::backgroundColourId, 0, "ComboBox::backgroundColourId" },
        { juce::ComboBox::outlineColourId, 0, "ComboBox::outlineColourId" },
        { juce::Slider::thumbColourId, 0, "Slider::thumbColourId" },
        { juce::Slider::trackColourId, 0, "Slider::trackColourId" },
        { juce::ScrollBar::thumbColourId, 0, "ScrollBar::thumbColourId" },
        { juce::TextButton::buttonOnColourId, 0, "TextButton::buttonOnColourId" },
    };

    DarkLookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 darkScheme;

    for (const auto& row : rows)
        EXPECT_EQ (lookAndFeel.findColour (row.id).getARGB(), darkScheme.findColour (row.id).getARGB()) << row.name;
}

//==============================================================================
TEST_F (ButtonBackgroundTest, FillsTheFaceAndOutlinesTheInsetRectangle)
{
    const auto image = render (120, 40);

    EXPECT_EQ (pixel (image, 60, 20), 0xff2d2d2du);
    EXPECT_EQ (pixel (image, 8, 8), 0xff2d2d2du);
    EXPECT_EQ (pixel (image, 111, 31), 0xff2d2d2du);

    // The 1-pixel outline is centred on the edges of (1, 1, 118, 38): half of
    // it covers the outermost pixel row or column, half is laid over the face.
    struct EdgeRow
    {
        int outerX, outerY, innerX, innerY;
    };
    const EdgeRow edges[] = {
        { 0, 20, 1, 20 }, // left
        { 119, 20, 118, 20 }, // right
        { 60, 0, 60, 1 }, // top
        { 60, 39, 60, 38 }, // bottom
    };

    for (const auto& edge : edges)
    {
        expectNear (image, edge.outerX, edge.outerY, 0x80404040, 3);
        expectNear (image, edge.innerX, edge.innerY, 0xff363636, 1); // (64 + 45) / 2
    }
}

TEST_F (ButtonBackgroundTest, RoundsTheCornersWithRadiusSix)
{
    const auto image = render (120, 40);

    // Inside the rectangle, but outside a radius-6 arc centred at (7, 7); a
    // square or slightly rounded corner would paint these.
    for (const auto& [x, y] : { std::pair { 1, 1 }, { 2, 1 }, { 1, 2 }, { 118, 1 }, { 1, 38 }, { 118, 38 } })
        EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "(" << x << ", " << y << ")";

    // On the radius-6 arc; a much larger radius would leave these empty.
    for (const auto& [x, y] : { std::pair { 3, 1 }, { 1, 3 }, { 116, 1 }, { 1, 36 } })
        EXPECT_GT (image.getPixelAt (x, y).getAlpha(), 0x60) << "(" << x << ", " << y << ")";

    EXPECT_EQ (pixel (image, 7, 2), 0xff2d2d2du);
}

TEST_F (ButtonBackgroundTest, OverlaysWhiteWhenHoveredOrPressed)
{
    struct Row
    {
        bool highlighted, down;
        juce::uint32 face;
    };
    const Row rows[] = {
        { false, false, 0xff2d2d2d },
        { true, false, 0xff3d3d3d }, // alpha 20: 45 + (255 - 45) * 20 / 255 = 61.5
        { false, true, 0xff4a4a4a }, // alpha 36: 45 + (255 - 45) * 36 / 255 = 74.6
        { true, true, 0xff4a4a4a }, // pressing wins over hovering
    };

    for (const auto& row : rows)
    {
        const auto image = render (120, 40, row.highlighted, row.down);
        EXPECT_EQ (pixel (image, 60, 20), row.face) << "highlighted " << row.highlighted << ", down " << row.down;
        // The outline is drawn over the overlay, so it is the same in every state.
        expectNear (image, 0, 20, 0x80404040, 3);
    }
}

TEST_F (ButtonBackgroundTest, IgnoresTheEnabledState)
{
    const auto enabled = render (120, 40, true, false);
    button.setEnabled (false);
    const auto disabled = render (120, 40, true, false);

    EXPECT_TRUE (samePixels (enabled, disabled));
}

TEST_F (ButtonBackgroundTest, TakesTheOutlineFromTheButtonNotItsParent)
{
    // As in the window: the button has no look-and-feel of its own and sits
    // in a parent whose colours it would otherwise inherit.
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    button.setLookAndFeel (nullptr);
    parent.addAndMakeVisible (button);
    parent.setColour (juce::GroupComponent::outlineColourId, juce::Colours::red);

    expectNear (render (120, 40), 0, 20, 0x80404040, 3);

    button.setColour (juce::GroupComponent::outlineColourId, juce::Colour (0xff0000ff));
    expectNear (render (120, 40), 0, 20, 0x800000ff, 3);

    parent.removeChildComponent (&button);
    parent.setLookAndFeel (nullptr);
}

TEST_F (ButtonBackgroundTest, LimitsTheRadiusToHalfTheHeightOfShortButtons)
{
    // 10 high: the rectangle is 8 high, so the radius is 4 and the ends are
    // half-discs.
    const auto image = render (120, 10);

    EXPECT_EQ (pixel (image, 60, 5), 0xff2d2d2du);
    EXPECT_EQ (pixel (image, 3, 4), 0xff2d2d2du);
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 1, 0 }, { 0, 1 }, { 0, 8 }, { 0, 9 }, { 119, 0 }, { 119, 9 } })
        EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "(" << x << ", " << y << ")";
    // A radius-4 arc centred at (5, 5) still reaches these.
    EXPECT_GT (image.getPixelAt (2, 1).getAlpha(), 0x80);
    EXPECT_GT (image.getPixelAt (1, 2).getAlpha(), 0x80);
}

TEST_F (ButtonBackgroundTest, AButtonWithNoRoomInsideItsInsetIsOnlyItsOutline)
{
    // 2 pixels high or less: the rectangle is empty and the radius 0, so the
    // face fills nothing and the outline is a line through the middle.
    for (const auto height : { 2, 1 })
    {
        const auto image = render (120, height, true, true);

        for (int y = 0; y < height; ++y)
        {
            EXPECT_EQ (pixel (image, 60, y), 0xff404040u) << "120 x " << height << ", row " << y;

            for (int x = 0; x < 120; ++x)
                EXPECT_NE (pixel (image, x, y), 0xff2d2d2du) << "120 x " << height << " at (" << x << ", " << y << ")";
        }
    }

    // Too narrow: no face either.
    const auto narrow = render (2, 40, true, true);

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_NE (pixel (narrow, x, y), 0xff2d2d2du) << "(" << x << ", " << y << ")";
}
