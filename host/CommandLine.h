#pragma once

#include <juce_core/juce_core.h>

/** The arguments of one knar verb: positional arguments and `--name value`
    options, in the order given. Any thread.
*/
class CommandLine
{
public:
    struct Option
    {
        juce::String name;   // without the leading dashes
        juce::String value;  // empty for a flag
    };

    /** Splits `args`; `optionsWithValue` and `flags` name the options this verb
        knows (without dashes). Fails with a one-line reason on an unknown
        option or a missing value. `--name=value` is read as `--name value`. */
    juce::Result parse (const juce::StringArray& args, const juce::StringArray& optionsWithValue,
                        const juce::StringArray& flags = {});

    const juce::StringArray& getPositionals() const noexcept { return positionals; }
    const std::vector<Option>& getOptions() const noexcept { return options; }

    bool has (const juce::String& name) const;
    /** The last value given for `name`, or `fallback`. */
    juce::String get (const juce::String& name, const juce::String& fallback = {}) const;
    /** Every value given for `name`, in order. */
    juce::StringArray getAll (const juce::String& name) const;

    /** Reads `text` as a whole number or a whole decimal number; false for
        anything else ("4x", "", "nan"). */
    static bool parseNumber (const juce::String& text, double& result);
    static bool parseInteger (const juce::String& text, int& result);

private:
    juce::StringArray positionals;
    std::vector<Option> options;
};
