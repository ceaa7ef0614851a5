#include "app/TarnwellApplication.h"

TarnwellApplication::TarnwellApplication() = default;

TarnwellApplication::~TarnwellApplication() = default;

//==============================================================================
const juce::String TarnwellApplication::getApplicationName()
{
    return "Tarnwell";
}

const juce::String TarnwellApplication::getApplicationVersion()
{
    return TARNWELL_VERSION;
}

bool TarnwellApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void TarnwellApplication::initialise (const juce::String&)
{
    // The window reads its background colour from the default look-and-feel
    // while it is being built, so this must come first.
    lookAndFeel = std::make_unique<DarkLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    eventQueueWatch = std::make_unique<X11EventQueueWatch>();
}

void TarnwellApplication::shutdown()
{
    eventQueueWatch = nullptr;
    mainWindow = nullptr;

    // Components still holding the default would dangle if it went first.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel = nullptr;
}
