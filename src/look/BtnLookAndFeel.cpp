/*
 * Draws the bevelled button face. drawButtonBackground turns the button's connected sides into
 * insets and flat sides. drawBevelBox fills the outline from addOutlinePath, then strokes the two
 * open lines from the edge builders in contrasting colours. All three builders share the same
 * corner geometry, so the lines run along the filled outline. The top-right arc belongs to the
 * bottom-right line and the bottom-left arc to the top-left line, and the two lines meet at the
 * outer ends of those arcs.
 */
#include "BtnLookAndFeel.h"

namespace
{
constexpr float pi = 3.1415927f;
constexpr float outlineThickness = 2.5f;

// Part of the circle inscribed in the square of side 2 * cs at (left, top),
// continuing the current sub-path; angles clockwise from 12 o'clock.
void arcInSquare (juce::Path& path, float left, float top, float cs, float fromRadians, float toRadians)
{
    // With false, the arc continues the current sub-path; each caller's current point is already
    // the arc's start, so no extra segment appears.
    path.addArc (left, top, cs * 2.0f, cs * 2.0f, fromRadians, toRadians, false);
}
} // namespace

void addOutlinePath (juce::Path& path, float x, float y, float w, float h, float cs, bool curveTopLeft,
                     bool curveTopRight, bool curveBottomLeft, bool curveBottomRight)
{
    const float cs2 = cs * 2.0f;

    // Traced clockwise: each curved corner is a quarter circle of radius cs, e.g. top-left from
    // (x, y + cs) to (x + cs, y), and each side ends where the next corner's arc starts.
    if (curveTopLeft)
    {
        path.startNewSubPath (x, y + cs);
        arcInSquare (path, x, y, cs, pi * 1.5f, pi * 2.0f);
    }
    else
    {
        path.startNewSubPath (x, y);
    }

    if (curveTopRight)
    {
        path.lineTo (x + w - cs, y);
        arcInSquare (path, x + w - cs2, y, cs, 0.0f, pi * 0.5f);
    }
    else
    {
        path.lineTo (x + w, y);
    }

    if (curveBottomRight)
    {
        path.lineTo (x + w, y + h - cs);
        arcInSquare (path, x + w - cs2, y + h - cs2, cs, pi * 0.5f, pi);
    }
    else
    {
        path.lineTo (x + w, y + h);
    }

    if (curveBottomLeft)
    {
        path.lineTo (x + cs, y + h);
        arcInSquare (path, x, y + h - cs2, cs, pi, pi * 1.5f);
    }
    else
    {
        path.lineTo (x, y + h);
    }

    path.closeSubPath();
}

void addTopLeftEdgePath (juce::Path& path, float x, float y, float w, float h, float cs, bool curveTopLeft,
                         bool curveTopRight, bool curveBottomLeft, bool /*curveBottomRight*/)
{
    const float cs2 = cs * 2.0f;

    // Starts at the bottom end of the left side and goes up, so this line carries the bottom-left
    // arc.
    if (curveBottomLeft)
    {
        path.startNewSubPath (x + cs, y + h);
        arcInSquare (path, x, y + h - cs2, cs, pi, pi * 1.5f);
    }
    else
    {
        path.startNewSubPath (x, y + h);
    }

    if (curveTopLeft)
    {
        path.lineTo (x, y + cs);
        arcInSquare (path, x, y, cs, pi * 1.5f, pi * 2.0f);
    }
    else
    {
        path.lineTo (x, y);
    }

    // Stops where the top-right arc begins; that arc is drawn by the bottom-right line.
    path.lineTo (curveTopRight ? x + w - cs : x + w, y);
}

void addBottomRightEdgePath (juce::Path& path, float x, float y, float w, float h, float cs,
                             bool /*curveTopLeft*/, bool curveTopRight, bool curveBottomLeft,
                             bool curveBottomRight)
{
    const float cs2 = cs * 2.0f;

    if (curveTopRight)
    {
        path.startNewSubPath (x + w - cs, y);
        arcInSquare (path, x + w - cs2, y, cs, 0.0f, pi * 0.5f);
    }
    else
    {
        path.startNewSubPath (x + w, y);
    }

    if (curveBottomRight)
    {
        path.lineTo (x + w, y + h - cs);
        arcInSquare (path, x + w - cs2, y + h - cs2, cs, pi * 0.5f, pi);
    }
    else
    {
        path.lineTo (x + w, y + h);
    }

    // Ends where the top-left line started, so the two lines together cover the whole outline.
    path.lineTo (curveBottomLeft ? x + cs : x, y + h);
}

void drawBevelBox (juce::Graphics& g, float x, float y, float width, float height, const juce::Colour& colour,
                   float thickness, float cornerSize, bool flatOnLeft, bool flatOnRight, bool flatOnTop,
                   bool flatOnBottom, bool isButtonDown)
{
    // A box no wider or taller than the line has no room for a face.
    if (width <= thickness || height <= thickness)
        return;

    // For an 80 by 24 box, a negative size gives cs = 12, so unflattened short sides become full
    // half circles.
    const float cs = cornerSize >= 0.0f ? cornerSize : juce::jmin (width * 0.5f, height * 0.5f);

    // A corner curves only when neither of its sides is flat.
    const bool curveTopLeft = !(flatOnLeft || flatOnTop);
    const bool curveTopRight = !(flatOnRight || flatOnTop);
    const bool curveBottomLeft = !(flatOnLeft || flatOnBottom);
    const bool curveBottomRight = !(flatOnRight || flatOnBottom);

    juce::Path outline;
    addOutlinePath (outline, x, y, width, height, cs, curveTopLeft, curveTopRight, curveBottomLeft,
                    curveBottomRight);
    g.setColour (colour);
    g.fillPath (outline, juce::AffineTransform());

    // Butt caps end the open lines flat where they meet; the stroke is centred on the path, so
    // half its thickness lies outside the box.
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    // The bottom-right line is drawn last, so it lies on top where the two meet.
    juce::Path topLeft;
    addTopLeftEdgePath (topLeft, x, y, width, height, cs, curveTopLeft, curveTopRight, curveBottomLeft,
                        curveBottomRight);
    // Released, the light line is on the top and left so the face looks raised; pressed, the
    // colours swap and it looks sunken.
    g.setColour (isButtonDown ? juce::Colours::black : juce::Colours::white);
    g.strokePath (topLeft, stroke, juce::AffineTransform());

    juce::Path bottomRight;
    addBottomRightEdgePath (bottomRight, x, y, width, height, cs, curveTopLeft, curveTopRight,
                            curveBottomLeft, curveBottomRight);
    g.setColour (isButtonDown ? juce::Colours::white : juce::Colours::black);
    g.strokePath (bottomRight, stroke, juce::AffineTransform());
}

BtnLookAndFeel::~BtnLookAndFeel() = default;

void BtnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour,
                                           bool /*shouldDrawButtonAsHighlighted*/,
                                           bool shouldDrawButtonAsDown)
{
    const float halfThickness = outlineThickness * 0.5f;

    // A connected side runs (almost) to the edge; a free one keeps the whole
    // outline inside the button.
    const auto inset = [halfThickness] (bool connected) { return connected ? 0.1f : halfThickness; };

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    const float leftInset = inset (left);
    const float rightInset = inset (right);
    const float topInset = inset (top);
    const float bottomInset = inset (bottom);

    // E.g. an 80 by 24 button with no connected sides gets a 77.5 by 21.5 box at (1.25, 1.25), so
    // the 2.5-pixel stroke reaches the button's edges; a connected side is also passed as flat,
    // squaring its corners.
    drawBevelBox (g, leftInset, topInset, float (button.getWidth()) - leftInset - rightInset,
                  float (button.getHeight()) - topInset - bottomInset, backgroundColour, outlineThickness,
                  -1.0f, left, right, top, bottom, shouldDrawButtonAsDown);
}
