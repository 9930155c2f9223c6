/*
 * Prints knar's version, then the default bundle found (or where it looked) and the name, version
 * and format it reports. Every path returns 0, so a missing or unloadable bundle shows only in the
 * text.
 */
#include "host/VersionCommand.h"

#include "host/PluginHost.h"

#include <iostream>

int runVersionCommand (const juce::StringArray&)
{
    std::cout << "knar " << KNAR_VERSION << '\n';

    juce::String searched;
    const auto bundle = PluginHost::defaultBundle (searched);

    if (! bundle.exists())
    {
        std::cout << "bundle     none installed (looked in " << searched << ")\n";
        return 0;
    }

    PluginHost host;
    juce::PluginDescription description;
    juce::String error;

    std::cout << "bundle     " << bundle.getFullPathName() << '\n';

    if (host.describe (bundle, description, error))
        std::cout << "plugin     " << description.name << ' ' << description.version << " ("
                  << description.pluginFormatName << ")\n";
    else
        std::cout << "plugin     does not load: " << error << '\n';

    return 0;
}
