/*
 * Splits one verb's arguments into positionals and an ordered list of name/value options, which
 * has, get and getAll then scan, so parse must run first; parseNumber and parseInteger are static
 * checks for option text.
 */
#include "host/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

juce::Result CommandLine::parse (const juce::StringArray& args, const juce::StringArray& optionsWithValue,
                                 const juce::StringArray& flags)
{
    positionals.clear();
    options.clear();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A bare "--" and anything with one dash or none, such as "-x" or "file.png", is kept as a
        // positional.
        if (! arg.startsWith ("--") || arg == "--")
        {
            positionals.add (arg);
            continue;
        }

        // The name stops at the first '=': "--rate=44100" gives "rate", and "--a=b=c" gives the
        // name "a" with the value "b=c".
        auto name = arg.substring (2).upToFirstOccurrenceOf ("=", false, false);
        const auto hasInlineValue = arg.containsChar ('=');

        if (flags.contains (name))
        {
            if (hasInlineValue)
                return juce::Result::fail ("option --" + name + " takes no value");

            options.push_back ({ name, {} });
            continue;
        }

        if (! optionsWithValue.contains (name))
            return juce::Result::fail ("unknown option --" + name);

        if (hasInlineValue)
        {
            options.push_back ({ name, arg.fromFirstOccurrenceOf ("=", false, false) });
            continue;
        }

        // The next argument is taken as the value whatever it is, so "--rate --bundle" gives rate
        // the value "--bundle"; the ++i below then skips it.
        if (i + 1 >= args.size())
            return juce::Result::fail ("option --" + name + " needs a value");

        options.push_back ({ name, args[++i] });
    }

    return juce::Result::ok();
}

bool CommandLine::has (const juce::String& name) const
{
    for (const auto& option : options)
        if (option.name == name)
            return true;

    return false;
}

juce::String CommandLine::get (const juce::String& name, const juce::String& fallback) const
{
    auto result = fallback;

    for (const auto& option : options)
        if (option.name == name)
            result = option.value;

    return result;
}

juce::StringArray CommandLine::getAll (const juce::String& name) const
{
    juce::StringArray result;

    for (const auto& option : options)
        if (option.name == name)
            result.add (option.value);

    return result;
}

bool CommandLine::parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (start, &end);

    // Rejects text with no digits, trailing text such as "4x", overflow such as "1e999", and the
    // "inf" or "nan" that strtod itself accepts.
    if (end == start || *end != 0 || errno == ERANGE || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

bool CommandLine::parseInteger (const juce::String& text, int& result)
{
    double value = 0.0;

    // A floor below the value rejects fractions, so "3.0" gives 3 but "2.5" and "-2.5" fail; the
    // 1e9 bound keeps the cast within int.
    if (! parseNumber (text, value) || std::floor (value) < value || std::abs (value) > 1.0e9)
        return false;

    result = static_cast<int> (value);
    return true;
}
