/*
 * Checks the processor's seven parameters as a host meets them: their order, ids, names, labels,
 * default texts and positions, how normalised positions map to plain values, how value texts fit
 * or are cut to the host's length, and how typed text is read back and limited to each range. The
 * `ParamsTest` fixture builds on `ProcessorTest`, whose `processor` and `get` the tests use to
 * compare against plain values. A last test checks that `Params::allIDs` holds seven distinct
 * identifiers.
 */
#include "tests/TestHelpers.h"

namespace knar::test
{

class ParamsTest : public ProcessorTest
{
protected:
    // Looks a parameter up by its id in the processor's tree state and reports an unknown id as a
    // failure that names it.
    juce::RangedAudioParameter& param (const char* id) const
    {
        auto* p = processor->apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};

TEST_F (ParamsTest, HostSeesSevenParametersInOrderWithNamesTextsAndDefaults)
{
    struct Expected
    {
        const char* id;
        const char* name;
        const char* label;
        const char* defaultText;
        float defaultPlain;
        float defaultNormalised;
    };

    // The default positions follow from each range: threshold runs from -60 to 0 dB, so its -18 dB
    // default sits at (-18 + 60) / 60 = 0.7, and makeup's 0 dB sits at the bottom of 0 to 24 dB.
    // Threshold and makeup carry their unit in the text with an empty label, while attack, release
    // and mix put theirs in the label.
    const Expected expected[] { { "threshold", "Threshold", "",   "-18.0 dB", -18.0f, 0.7f },
                                { "ratio",     "Ratio",     "",   "3.0:1",     3.0f,  0.3244f },
                                { "attack",    "Attack",    "ms", "10.0",     10.0f,  0.3006f },
                                { "release",   "Release",   "ms", "120",     120.0f,  0.4218f },
                                { "makeup",    "Makeup",    "",   "0.0 dB",    0.0f,  0.0f },
                                { "mix",       "Mix",       "%",  "100.0",   100.0f,  1.0f },
                                { "bypass",    "Bypass",    "",   "Off",       0.0f,  0.0f } };

    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, expected[i].id);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getLabel(), expected[i].label);
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i].defaultText);
        // The normalised defaults in the table are rounded to four places, so they are compared
        // within 1e-4.
        EXPECT_NEAR (p->getDefaultValue(), expected[i].defaultNormalised, 1.0e-4f);
        EXPECT_FLOAT_EQ (get (expected[i].id), expected[i].defaultPlain);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }

    // The bypass parameter is an ordinary automatable parameter; the host is not given it as the
    // processor's own bypass control.
    EXPECT_EQ (processor->getBypassParameter(), nullptr);
}

TEST_F (ParamsTest, NormalisedPositionsMapToSnappedPlainValues)
{
    struct Case { const char* id; float normalised; float plain; };

    // Linear ranges put their middle at the midpoint (threshold 0.5 gives -30, mix 0.5 gives 50),
    // while attack, release and ratio are skewed (attack 0.5 gives 35.4 ms, not 100). The pairs at
    // 0 and 1 pin each range's ends.
    const Case cases[] { { "threshold", 0.5f, -30.0f }, { "attack", 0.5f, 35.4f }, { "release", 0.5f, 181.0f },
                         { "makeup", 0.5f, 12.0f },     { "mix", 0.5f, 50.0f },     { "ratio", 0.25f, 2.2f },
                         { "ratio", 0.75f, 11.7f },     { "attack", 0.0f, 0.1f },   { "attack", 1.0f, 200.0f },
                         { "release", 0.0f, 5.0f },     { "release", 1.0f, 1000.0f },
                         { "threshold", 0.0f, -60.0f }, { "threshold", 1.0f, 0.0f }, { "ratio", 0.0f, 1.0f },
                         { "ratio", 1.0f, 20.0f },      { "makeup", 1.0f, 24.0f },  { "mix", 0.0f, 0.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (param (c.id).convertFrom0to1 (c.normalised), c.plain, 1.0e-4f) << c.id << " at " << c.normalised;
}

TEST_F (ParamsTest, ValueTextsOfTheirOwnAreNeverShortened)
{
    // These parameters format their own text, and it stays whole even when the host allows only 2
    // characters, or 0 as for ratio below.
    EXPECT_EQ (param ("threshold").getText (0.0f, 2), "-60.0 dB");
    EXPECT_EQ (param ("makeup").getText (1.0f, 2), "24.0 dB");
    EXPECT_EQ (param ("ratio").getText (1.0f, 2), "20.0:1");
    EXPECT_EQ (param ("ratio").getText (0.0f, 0), "1.0:1");

    // The framework's texts are cut to the host's length.
    EXPECT_EQ (param ("release").getText (1.0f, 2), "10");
    EXPECT_EQ (param ("mix").getText (1.0f, 2), "10");
    EXPECT_EQ (param ("attack").getText (1.0f, 2), "20");
}

TEST_F (ParamsTest, TypedTextIsReadByItsLeadingNumberAndLimitedToTheRange)
{
    struct Case { const char* id; const char* text; float plain; };

    // Only a leading number is read: "-12 dB" and "4:1" give -12 and 4, and text with no number
    // reads as 0, which ratio limits to its minimum of 1. Values out of range are clamped, so -90
    // dB gives -60 and 250 % gives 100.
    const Case cases[] { { "threshold", "-12 dB", -12.0f }, { "threshold", "-12", -12.0f },
                         { "ratio", "4:1", 4.0f },          { "ratio", "abc", 1.0f },
                         { "threshold", "-90", -60.0f },    { "mix", "250", 100.0f } };

    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // `getValueForText` returns a normalised position, which is turned back into a plain value
        // so the cases can be written in plain units.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.plain, 1.0e-4f) << c.id << " '" << c.text << "'";
    }
}

TEST (ParamsLayout, IdentifiersAreUnique)
{
    juce::StringArray ids;

    // `addIfNotAlreadyThere` drops repeats, so the count of 7 fails if any id is duplicated or if
    // the list's length changes.
    for (const auto* id : Params::allIDs)
        ids.addIfNotAlreadyThere (id);

    EXPECT_EQ (ids.size(), 7);
}

} // namespace knar::test
