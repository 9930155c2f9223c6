/*
 * Wraps the platform's dynamic loader behind open, symbol and close, which take an opaque handle:
 * LoadLibraryW, GetProcAddress and FreeLibrary on Windows, and dlopen, dlsym and dlclose
 * elsewhere. open returns null and sets a one-line error naming the file when loading fails.
 */
#include "host/SharedLibrary.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace SharedLibrary
{
#if JUCE_WINDOWS
void* open (const juce::File& binary, juce::String& error)
{
    auto* handle = LoadLibraryW (binary.getFullPathName().toWideCharPointer());

    if (handle == nullptr)
        error = "could not load " + binary.getFullPathName() + ": Windows error " + juce::String ((int) GetLastError());

    return static_cast<void*> (handle);
}

void* symbol (void* library, const char* name)
{
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library), name));
}

void close (void* library)
{
    FreeLibrary (static_cast<HMODULE> (library));
}
#else
void* open (const juce::File& binary, juce::String& error)
{
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // at a later call; RTLD_LOCAL keeps the library's symbols from being used to resolve other
    // libraries.
    auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        // dlerror() names the file first: say it once.
        const auto* text = dlerror();
        auto reason = text != nullptr ? juce::String (text) : juce::String ("unknown error");

        // "/p/x.so: cannot open shared object file" becomes "cannot open shared object file", and
        // the path is added back once below.
        if (reason.startsWith (binary.getFullPathName() + ": "))
            reason = reason.fromFirstOccurrenceOf (binary.getFullPathName() + ": ", false, false);

        error = "could not load " + binary.getFullPathName() + ": " + reason;
    }

    return handle;
}

void* symbol (void* library, const char* name) { return dlsym (library, name); }
void close (void* library) { dlclose (library); }
#endif
} // namespace SharedLibrary
