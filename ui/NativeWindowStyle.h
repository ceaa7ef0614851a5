#pragma once

//==============================================================================
/**
    Platform touches to the native window that JUCE does not offer. Only
    Windows has any; elsewhere every call does nothing.
*/
struct NativeWindowStyle
{
    /** Asks the desktop window manager for a dark title bar on the given
        native window (an HWND). Where the system lacks the setting, the title
        bar keeps its colours.
    */
    static void useDarkTitleBar (void* nativeWindowHandle);
};
