/*
 * Builds a fixed table that pairs each Params::all entry with its stable id and the processor's
 * parameter whose ID matches, then answers the CLAP params calls from it. An entry whose parameter
 * was not found stays in the table, but every lookup treats it as absent. Values pass between the
 * host's plain numbers and JUCE's normalised ones through each parameter's NormalisableRange.
 */
#include "plugin/clap/ClapParameters.h"

#include <cmath>
#include <cstring>

ClapParameters::ClapParameters (juce::AudioProcessor& processor)
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Table index i follows Params::all index i, so getInfo's index is the table's order.
        entries[i].id = idOf (Params::all[i].id);
        entries[i].info = &Params::all[i];

        // Each entry scans all of the processor's parameters; if two shared an ID, the last one
        // found would win.
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->getParameterID() == Params::all[i].id)
                    entries[i].parameter = ranged;
    }
}

// The cookie path needs both the address and the id to match, so a stale or foreign cookie falls
// back to the search by id; neither loop allocates.
const ClapParameters::Entry* ClapParameters::entryOf (clap_id id, const void* cookie) const noexcept
{
    // A cookie is the address of one of the entries, as getInfo() gave it.
    for (const auto& e : entries)
        if (&e == cookie && e.id == id)
            return e.parameter != nullptr ? &e : nullptr;

    for (const auto& e : entries)
        if (e.id == id)
            return e.parameter != nullptr ? &e : nullptr;

    return nullptr;
}

juce::RangedAudioParameter* ClapParameters::find (clap_id id, const void* cookie) const noexcept
{
    const auto* e = entryOf (id, cookie);
    return e != nullptr ? e->parameter : nullptr;
}

int ClapParameters::indexOf (const juce::RangedAudioParameter* parameter) const noexcept
{
    // A null parameter never matches, even though unmatched entries hold null.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].parameter == parameter && parameter != nullptr)
            return static_cast<int> (i);

    return -1;
}

bool ClapParameters::getInfo (std::uint32_t index, clap_param_info_t& info) const
{
    if (index >= entries.size() || entries[index].parameter == nullptr)
        return false;

    const auto& e = entries[index];
    info = {};
    info.id = e.id;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;

    if (e.info->isSwitch())
        info.flags |= CLAP_PARAM_IS_STEPPED;

    if (std::strcmp (e.info->id, Params::ID::bypass) == 0)
        info.flags |= CLAP_PARAM_IS_BYPASS;

    // The cookie is the entry's own address, which entryOf recognises on its fast path.
    info.cookie = const_cast<Entry*> (&e);
    // A name longer than the info's buffer is cut to fit by copyToUTF8.
    juce::String (e.info->name).copyToUTF8 (info.name, sizeof (info.name));
    info.min_value = e.info->minimum;
    info.max_value = e.info->maximum;
    info.default_value = e.info->defaultValue;
    return true;
}

std::optional<double> ClapParameters::getValue (clap_id id) const
{
    if (const auto* e = entryOf (id, nullptr))
        return e->parameter->convertFrom0to1 (e->parameter->getValue());

    return {};
}

std::optional<float> ClapParameters::normalisedFor (const juce::RangedAudioParameter& parameter, double plain) noexcept
{
    if (! std::isfinite (plain))
        return {};

    const auto& range = parameter.getNormalisableRange();
    // The value is held to the range before conversion: for a range of 1 to 20, a plain 50 becomes
    // 20 and so 1.0.
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, static_cast<float> (plain)));
}

bool ClapParameters::valueToText (clap_id id, double plain, char* display, std::uint32_t size) const
{
    const auto* e = entryOf (id, nullptr);
    const auto normalised = e != nullptr ? normalisedFor (*e->parameter, plain) : std::nullopt;

    if (! normalised.has_value() || display == nullptr || size == 0)
        return false;

    const auto label = e->parameter->getLabel();
    // The unit follows after a space only when the parameter has a label.
    const auto text = e->parameter->getText (*normalised, 0) + (label.isEmpty() ? juce::String() : " " + label);
    text.copyToUTF8 (display, size);
    return true;
}

bool ClapParameters::textToValue (clap_id id, const char* display, double& plain) const
{
    const auto* e = entryOf (id, nullptr);

    if (e == nullptr || display == nullptr)
        return false;

    const auto normalised = e->parameter->getValueForText (juce::String::fromUTF8 (display).trim());
    // The parsed normalised value is clamped to 0..1 before it is turned back into plain units, so
    // the host never gets a value out of range.
    plain = e->parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    return true;
}
