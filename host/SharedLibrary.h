#pragma once

#include <juce_core/juce_core.h>

/** A plug-in's binary opened with the system's loader (dlopen, LoadLibraryW),
    as the VST3 and the CLAP modules load theirs. Message thread.
*/
namespace SharedLibrary
{
    /** The library, or nullptr with "could not load PATH: REASON" in `error`. */
    void* open (const juce::File& binary, juce::String& error);

    /** The address of an exported symbol, or nullptr. */
    void* symbol (void* library, const char* name);

    void close (void* library);
}
