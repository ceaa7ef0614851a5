#include "ui/NativeWindowStyle.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
// Only these three entry points are needed, so they are declared here rather
// than pulling the whole system header into the program.
struct HINSTANCE__;
struct HWND__;

extern "C"
{
    __declspec(dllimport) HINSTANCE__* __stdcall LoadLibraryA (const char* fileName);
    __declspec(dllimport) void* __stdcall GetProcAddress (HINSTANCE__* module, const char* procName);
    __declspec(dllimport) int __stdcall FreeLibrary (HINSTANCE__* module);
}

void NativeWindowStyle::useDarkTitleBar (void* nativeWindowHandle)
{
    // Looked up at run time: older systems have no such function.
    auto* dwmapi = LoadLibraryA ("dwmapi.dll");

    if (dwmapi == nullptr)
        return;

    using SetWindowAttribute = long (__stdcall*) (HWND__*, unsigned long, const void*, unsigned long);

    if (auto* address = GetProcAddress (dwmapi, "DwmSetWindowAttribute"))
    {
        auto setWindowAttribute = reinterpret_cast<SetWindowAttribute> (address);
        auto* window = static_cast<HWND__*> (nativeWindowHandle);
        const int useDarkMode = 1; // a BOOL

        // 20 is DWMWA_USE_IMMERSIVE_DARK_MODE; earlier Windows 10 builds used 19.
        // A build that knows neither fails both calls, which is harmless.
        setWindowAttribute (window, 20, &useDarkMode, sizeof (useDarkMode));
        setWindowAttribute (window, 19, &useDarkMode, sizeof (useDarkMode));
    }

    FreeLibrary (dwmapi);
}
#else
void NativeWindowStyle::useDarkTitleBar (void*)
{
}
#endif
