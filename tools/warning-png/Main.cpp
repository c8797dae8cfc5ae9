// ktrq4-warning-png: draws the warning sign that the main screen shows and
// writes it as a 56 x 55 RGBA PNG. The program embeds the PNG that this tool
// wrote into src/resources/imageWarning.png; run it again only to change the
// picture:
//
//     build/bin/ktrq4-warning-png src/resources/imageWarning.png

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
constexpr int imageWidth = 56;
constexpr int imageHeight = 55;

/** A triangle with rounded corners, apex up, inside the given bounds. */
juce::Path makeTriangle (juce::Rectangle<float> bounds, float cornerRadius)
{
    juce::Path triangle;
    triangle.addTriangle (bounds.getCentreX(), bounds.getY(), bounds.getRight(), bounds.getBottom(),
                          bounds.getX(), bounds.getBottom());
    return triangle.createPathWithRoundedCorners (cornerRadius);
}

juce::Image drawWarningSign()
{
    juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true);
    juce::Graphics g (image);

    const juce::Rectangle<float> outer (0.5f, 0.5f, (float) imageWidth - 1.0f, (float) imageHeight - 1.0f);

    // Grey anti-aliased rim, then the thick black border, then the yellow face.
    g.setColour (juce::Colour (0xff8c8c8c));
    g.fillPath (makeTriangle (outer, 5.0f));
    g.setColour (juce::Colours::black);
    g.fillPath (makeTriangle (outer.reduced (1.5f), 4.5f));
    g.setColour (juce::Colour (0xffe1d040)); // red 225, green 208, blue 64
    g.fillPath (makeTriangle (
        outer.withTrimmedLeft (8.5f).withTrimmedRight (8.5f).withTrimmedTop (10.0f).withTrimmedBottom (5.0f),
        3.0f));

    // The exclamation mark: a bar that narrows downwards, and a dot.
    g.setColour (juce::Colours::black);
    juce::Path bar;
    bar.startNewSubPath (24.5f, 20.0f);
    bar.lineTo (31.5f, 20.0f);
    bar.lineTo (29.8f, 38.0f);
    bar.lineTo (26.2f, 38.0f);
    bar.closeSubPath();
    g.fillPath (bar.createPathWithRoundedCorners (1.5f));
    g.fillEllipse (24.8f, 40.5f, 6.4f, 6.4f);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ktrq4-warning-png OUTPUT.png\n";
        return 2;
    }

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (!stream.openedOk() || !png.writeImageToStream (drawWarningSign(), stream))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
