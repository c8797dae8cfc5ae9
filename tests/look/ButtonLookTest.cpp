// The application button and its bevel, rendered into images with no display.

#include "look/AlineButton.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour panel (0xffeaeaea);

juce::Image render (AlineButton& button)
{
    return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
}

juce::Image renderBox (int w, int h, std::function<void (juce::Graphics&)> draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Anti-aliasing may leave a fully covered pixel a step or two off its colour.
::testing::AssertionResult nearColour (juce::Colour actual, juce::Colour expected)
{
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs (int (a) - int (b)); };

    if (diff (actual.getRed(), expected.getRed()) <= 3 &&
        diff (actual.getGreen(), expected.getGreen()) <= 3 &&
        diff (actual.getBlue(), expected.getBlue()) <= 3 &&
        diff (actual.getAlpha(), expected.getAlpha()) <= 3)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure()
           << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

// The box around every pixel darker than the panel: the label's ink.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;

    for (int y = 3; y < image.getHeight() - 3; ++y)
        for (int x = 3; x < image.getWidth() - 3; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                bounds =
                    bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({x, y, 1, 1});

    return bounds;
}

struct ButtonFixture : public ::testing::Test
{
    ButtonFixture()
    {
        button.setColour (juce::TextButton::buttonColourId, panel);
        button.setColour (juce::TextButton::buttonOnColourId, panel);
        button.setSize (100, 24);
    }

    AlineButton button{"OK"};
};
} // namespace

// The bevel: white over black when released (and when the mouse is only over
// it), swapped when held down. Pixels are taken in the middle of each edge,
// away from the corners where the lines meet.
TEST_F (ButtonFixture, BevelEdgesReleasedAndPressed)
{
    struct Case
    {
        juce::Button::ButtonState state;
        juce::Colour topLeft, bottomRight;
    } cases[] = {
        {juce::Button::buttonNormal, juce::Colours::white, juce::Colours::black},
        {juce::Button::buttonOver, juce::Colours::white, juce::Colours::black},
        {juce::Button::buttonDown, juce::Colours::black, juce::Colours::white},
    };

    button.setButtonText ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (int (c.state));
        button.setState (c.state);
        const auto image = render (button);

        EXPECT_TRUE (nearColour (image.getPixelAt (0, 12), c.topLeft));      // left
        EXPECT_TRUE (nearColour (image.getPixelAt (50, 0), c.topLeft));      // top
        EXPECT_TRUE (nearColour (image.getPixelAt (99, 12), c.bottomRight)); // right
        EXPECT_TRUE (nearColour (image.getPixelAt (50, 23), c.bottomRight)); // bottom
        EXPECT_EQ (image.getPixelAt (50, 12), panel);                        // face
        EXPECT_EQ (image.getPixelAt (3, 12), panel); // the bevel is under two pixels wide
    }
}

TEST_F (ButtonFixture, PressingMovesTheLabelOnePixelRightAndDown)
{
    button.setSize (120, 30);
    button.setButtonText ("Start");
    button.setFontStyle (juce::Font::bold);

    button.setState (juce::Button::buttonNormal);
    const auto released = inkBounds (render (button));
    button.setState (juce::Button::buttonDown);
    const auto pressed = inkBounds (render (button));

    ASSERT_FALSE (released.isEmpty());
    EXPECT_EQ (pressed, released.translated (1, 1));
}

TEST (AlineButton, LabelHeightIsFourFifthsOfTheButtonUpTo13)
{
    struct Case
    {
        int buttonHeight;
        float labelHeight;
    } cases[] = {{15, 12.0f}, {16, 12.8f}, {17, 13.0f}, {24, 13.0f}, {0, 0.0f}};

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (AlineButton::labelHeightFor (c.buttonHeight), c.labelHeight) << c.buttonHeight;
}

TEST (AlineButton, StartsWithItsTextConnectedEdgesAndBlackFaces)
{
    AlineButton button ("Cancel");
    EXPECT_EQ (button.getName(), "Cancel");
    EXPECT_EQ (button.getButtonText(), "Cancel");
    EXPECT_TRUE (button.isConnectedOnLeft() && button.isConnectedOnRight() && button.isConnectedOnTop() &&
                 button.isConnectedOnBottom());
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colours::black);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colours::black);
    EXPECT_EQ (button.getFontName(), "<Sans-Serif>");
    EXPECT_EQ (button.getFontStyle(), juce::Font::plain);
    EXPECT_FALSE (button.getClickingTogglesState());

    // Relabelling changes the text, not the component name.
    button.setText ("Close");
    EXPECT_EQ (button.getButtonText(), "Close");
    EXPECT_EQ (button.getName(), "Cancel");
}

// A label too wide for its box is squeezed and shortened, never wrapped.
TEST_F (ButtonFixture, ALongLabelStaysOnOneLine)
{
    button.setSize (60, 30);
    button.setButtonText ("A label far too long for this little button");
    const auto ink = inkBounds (render (button));

    ASSERT_FALSE (ink.isEmpty());
    EXPECT_LE (ink.getHeight(), 13);
    EXPECT_GE (ink.getX(), 4);
    EXPECT_LE (ink.getRight(), 56);
}

TEST (BevelBox, NothingIsDrawnForBoxesNotLargerThanTheOutline)
{
    struct Case
    {
        float w, h;
        bool drawn;
    } cases[] = {{2.5f, 10.0f, false}, {10.0f, 2.5f, false}, {2.0f, 2.0f, false}, {2.6f, 10.0f, true}};

    for (const auto& c : cases)
    {
        const auto image = renderBox (
            12, 12,
            [&] (juce::Graphics& g)
            { drawBevelBox (g, 1.0f, 1.0f, c.w, c.h, panel, 2.5f, -1.0f, true, true, true, true, false); });
        EXPECT_EQ (!isBlank (image), c.drawn) << c.w << " x " << c.h;
    }

    // Through the button look: all edges connected leaves 0.2 of the width
    // to the insets, no edges connected 2.5.
    struct ButtonCase
    {
        int w, h, edges;
        bool drawn;
    } buttonCases[] = {{2, 20, 15, false}, {3, 20, 15, true}, {5, 20, 0, false}, {6, 20, 0, true}};

    for (const auto& c : buttonCases)
    {
        AlineButton button ("");
        button.setConnectedEdges (c.edges);
        button.setSize (c.w, c.h);
        EXPECT_EQ (!isBlank (render (button)), c.drawn) << c.w << " x " << c.h << " edges " << c.edges;
    }
}

// With no connected edges the box keeps its outline inside the button and
// its corners are curved by half the smaller side: a 100 x 24 button gets a
// 97.5 x 21.5 box at (1.25, 1.25) with semicircular ends.
TEST (BevelBox, RoundedBoxWithNoConnectedEdges)
{
    AlineButton button ("");
    button.setConnectedEdges (0);
    button.setColour (juce::TextButton::buttonColourId, panel);
    button.setSize (100, 24);
    const auto image = render (button);

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // outside the curved corner
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 12), panel);
    EXPECT_EQ (image.getPixelAt (12, 12), panel);

    juce::Path outline;
    const float cs = 21.5f * 0.5f;
    addOutlinePath (outline, 1.25f, 1.25f, 97.5f, 21.5f, cs, true, true, true, true);
    const auto bounds = outline.getBounds();
    EXPECT_NEAR (bounds.getX(), 1.25f, 1e-3f);
    EXPECT_NEAR (bounds.getY(), 1.25f, 1e-3f);
    EXPECT_NEAR (bounds.getWidth(), 97.5f, 1e-3f);
    EXPECT_NEAR (bounds.getHeight(), 21.5f, 1e-3f);

    // The left end is a semicircle around (1.25 + cs, 12): points just inside
    // the circle are in the box, points just outside are not.
    const juce::Point<float> centre (1.25f + cs, 12.0f);
    for (float angle : {0.3f, 0.8f, 1.6f, 2.4f, 2.9f})
    {
        const auto direction = juce::Point<float> (-std::sin (angle), std::cos (angle));
        EXPECT_TRUE (outline.contains (centre + direction * (cs - 0.2f))) << angle;
        EXPECT_FALSE (outline.contains (centre + direction * (cs + 0.2f))) << angle;
    }
}

TEST (BevelBox, NegativeCornerSizeOnASquareMakesACircle)
{
    const auto image = renderBox (40, 40,
                                  [] (juce::Graphics& g) {
                                      drawBevelBox (g, 5.0f, 5.0f, 30.0f, 30.0f, panel, 2.5f, -1.0f, false,
                                                    false, false, false, false);
                                  });

    // Inside the circle of radius 15 around (20, 20), clear of its stroke:
    // the face; the box's corners: nothing.
    EXPECT_EQ (image.getPixelAt (20, 20), panel);
    EXPECT_EQ (image.getPixelAt (20, 9), panel);
    EXPECT_EQ (image.getPixelAt (6, 6).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (33, 33).getAlpha(), 0);
}

// Each edge path runs the way its name says and ignores the corner it does
// not pass through.
TEST (BevelBox, EdgePathsStartAndEndAtTheirCorners)
{
    struct Case
    {
        const char* name;
        void (*build) (juce::Path&, float, float, float, float, float, bool, bool, bool, bool);
        juce::Point<float> start, end;
    } cases[] = {
        {"top-left, square", addTopLeftEdgePath, {10, 30}, {50, 10}},
        {"bottom-right, square", addBottomRightEdgePath, {50, 10}, {10, 30}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (bool ignoredCorner : {false, true})
        {
            juce::Path path;
            const bool isTopLeft = c.build == addTopLeftEdgePath;
            c.build (path, 10, 10, 40, 20, 5, !isTopLeft && ignoredCorner, false, false,
                     isTopLeft && ignoredCorner);

            juce::Path::Iterator it (path);
            ASSERT_TRUE (it.next());
            EXPECT_EQ (it.elementType, juce::Path::Iterator::startNewSubPath);
            EXPECT_EQ (juce::Point<float> (it.x1, it.y1), c.start);

            juce::Point<float> last;
            while (it.next())
                last = {it.x1, it.y1};

            EXPECT_EQ (last, c.end);
        }
    }
}
