#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's base look: JUCE's classic look, with every font resolved through
    FontResolver so that the Windows font names of the language resources draw with
    faces this system has.

    The framework asks the default look for the typeface of every font, so the
    program installs one AppLookAndFeel as the default
    (juce::LookAndFeel::setDefaultLookAndFeel) before it draws anything, and keeps
    it alive until every component is gone.
*/
class AppLookAndFeel : public juce::LookAndFeel_V2
{
public:
    /** The resolver's typeface for the font's name; for a name it does not map, the
        system's face of that name if it is installed, else the default sans-serif
        typeface, so that text never draws as nothing. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};
