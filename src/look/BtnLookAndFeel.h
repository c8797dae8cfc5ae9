#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Appends the closed outline of a box to a path. Each corner flag (top-left,
    top-right, bottom-left, bottom-right) curves that corner with the given
    corner size; a square corner is a plain vertex. */
void addOutlinePath (juce::Path& path, float x, float y, float w, float h, float cs, bool curveTopLeft,
                     bool curveTopRight, bool curveBottomLeft, bool curveBottomRight);

/** Appends the open line from the bottom-left corner up the left side and along
    the top to the top-right corner. The bottom-right flag is not used. */
void addTopLeftEdgePath (juce::Path& path, float x, float y, float w, float h, float cs, bool curveTopLeft,
                         bool curveTopRight, bool curveBottomLeft, bool curveBottomRight);

/** Appends the open line from the top-right corner down the right side and
    along the bottom to the bottom-left corner. The top-left flag is not used. */
void addBottomRightEdgePath (juce::Path& path, float x, float y, float w, float h, float cs,
                             bool curveTopLeft, bool curveTopRight, bool curveBottomLeft,
                             bool curveBottomRight);

/** Paints a bevelled box: filled with the colour, a line along the top and
    left edges and one along the bottom and right edges, white over black when
    released and black over white when down. A side that is flat has square
    corners. A negative corner size means half the smaller of width and
    height. Nothing is drawn for a box not larger than its outline. */
void drawBevelBox (juce::Graphics& g, float x, float y, float width, float height, const juce::Colour& colour,
                   float outlineThickness, float cornerSize, bool flatOnLeft, bool flatOnRight,
                   bool flatOnTop, bool flatOnBottom, bool isButtonDown);

/** The face of the application button: a bevelled box in the button's face
    colour, raised when released and sunken when held down; sides connected
    to neighbours are square and run to the edge.

    Derives from LookAndFeel_V2, whose classic defaults (colours, combo box,
    menus) are the ones this program is drawn with; only the button
    background is its own.
*/
class BtnLookAndFeel : public juce::LookAndFeel_V2
{
public:
    BtnLookAndFeel() = default;
    ~BtnLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE (BtnLookAndFeel)
};
