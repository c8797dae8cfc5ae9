// The smallest window program this toolchain makes: a JUCE application whose
// one window, with the system's title bar, holds a 426 x 176 component filled
// with the updater's background colour, centred on the screen. The start-up
// benchmark measures it beside the updater as the floor of what any window of
// that size costs with the same JUCE libraries.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
class Background : public juce::Component
{
public:
    Background()
    {
        setOpaque (true);
        setSize (426, 176);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xffeaeaea)); }
};

class Window : public juce::ResizableWindow
{
public:
    Window()
        : juce::ResizableWindow ("Minimal Window", true)
    {
        // The system's title bar is chosen before the window is shown, so that
        // the window is created on the screen once.
        setUsingNativeTitleBar (true);
        setContentOwned (new Background(), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }
};

class MinimalWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "ktrq4_bench_minimal_window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<Window>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION (MinimalWindowApplication)
