#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Opens a VST3 bundle's binary directly and reads its factory with the VST3
    SDK's own interfaces: what a host sees before it creates any instance.

    Any thread, one object at a time per module.
*/
class Vst3Module
{
public:
    struct ClassInfo
    {
        juce::String classID;       // 32 hex digits, as classIdToString() writes them
        juce::String category;
        juce::String name;
        juce::String vendor;
        juce::String version;
        juce::String sdkVersion;
        juce::String subCategories;
        int cardinality = 0;
        juce::uint32 classFlags = 0;
    };

    struct FactoryInfo
    {
        juce::String vendor;
        juce::String url;
        juce::String email;
        int flags = 0;
    };

    explicit Vst3Module (const juce::File& bundle);
    ~Vst3Module();

    bool isOpen() const noexcept { return factory != nullptr; }
    const juce::String& getError() const noexcept { return error; }

    FactoryInfo getFactoryInfo() const;
    std::vector<ClassInfo> getClasses() const;

    /** The JSON that the compatibility class writes; empty if it has none. */
    juce::String getCompatibilityJSON() const;

    /** A class ID as 32 hex digits: its four 32-bit words, most significant
        digit first, as the VST3 SDK prints it (FUID::toString) and the same on
        every system. The SDK keeps the sixteen bytes in that order, except on
        Windows, where it keeps them as a GUID (guidByteOrder). */
    static juce::String classIdToString (const char* tuid, bool guidByteOrder);

    /** The binary inside a bundle for this platform. */
    static juce::File binaryInBundle (const juce::File& bundle);

private:
    void* library = nullptr;
    void* factory = nullptr;   // Steinberg::IPluginFactory*
    bool entered = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vst3Module)
};
