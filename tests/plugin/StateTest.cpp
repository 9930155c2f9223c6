/*
 * Tests saving and restoring the processor's parameter state as a binary value tree. It covers the
 * exact 287-byte block of a fresh instance, round trips that keep the raw values bit for bit and
 * the saved bytes unchanged, and host notifications on restore. It also covers blocks that are
 * unreadable, partial, truncated, foreign, not UTF-8 or holding NaN, and shows that the program
 * number is not stored. Further cases check the reports a plugin wrapper sends after a restore,
 * allocation bounded by block size for hostile blocks, and `StateReader`'s element budget and
 * agreement with the framework's reader. The fixture's `setNonDefaultValues` and
 * `expectNonDefaultValues` are used as a pair, to show what a restore changed and what it kept.
 */
#include "tests/TestHelpers.h"

#include "plugin/StateReader.h"

namespace knar::test
{

class StateTest : public ProcessorTest
{
protected:
    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)
    {
        // The block's size is passed as the `int` that `setStateInformation` takes.
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    /** Moves every parameter away from its default. */
    void setNonDefaultValues()
    {
        // Every parameter is moved off its default, so a restore that fell back to defaults would
        // show.
        set ("threshold", -33.0f);
        set ("ratio", 7.5f);
        set ("attack", 42.0f);
        set ("release", 555.0f);
        set ("makeup", 9.0f);
        set ("mix", 66.0f);
        set ("bypass", 1.0f);
    }

    // Ids in `except` are skipped, for parameters the test expects the restore to have changed.
    void expectNonDefaultValues (const std::set<juce::String>& except = {})
    {
        const std::pair<const char*, float> values[] { { "threshold", -33.0f }, { "ratio", 7.5f }, { "attack", 42.0f },
                                                       { "release", 555.0f },   { "makeup", 9.0f }, { "mix", 66.0f },
                                                       { "bypass", 1.0f } };

        for (const auto& [id, value] : values)
        {
            if (except.count (id) == 0)
            {
                EXPECT_NEAR (get (id), value, 1.0e-4f) << id;
            }
        }
    }

    // Appends one byte per value, the first byte of each int as stored in memory; on a
    // little-endian machine that is the value itself, and every value passed here is below 256.
    static juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (auto v : values)
            block.append (&v, 1);
        return block;
    }

    static juce::MemoryBlock text (const char* s)
    {
        // Includes the terminating zero, as the binary tree format writes names.
        return juce::MemoryBlock (s, std::strlen (s) + 1);
    }
};

TEST_F (StateTest, AFreshInstanceSavesThe287ByteBlock)
{
    const auto block = save();
    ASSERT_EQ (block.getSize(), 287u);

    const auto* data = static_cast<const char*> (block.getData());
    // The root type with its terminating zero, a zero property count, a child count of seven
    // written as one length byte and then 7, and the first child's type. `sizeof (prefix) - 1`
    // leaves out the literal's own extra zero.
    const char prefix[] = "PARAMETERS\0\0\1\7PARAM\0";
    EXPECT_EQ (std::memcmp (data, prefix, sizeof (prefix) - 1), 0);

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    ASSERT_EQ (tree.getNumChildren(), 7);

    // The expected children are in alphabetical order of id, not the parameters' host order.
    const std::pair<const char*, double> children[] { { "attack", 10.0 }, { "bypass", 0.0 }, { "makeup", 0.0 },
                                                      { "mix", 100.0 },   { "ratio", 3.0 },  { "release", 120.0 },
                                                      { "threshold", -18.0 } };

    for (int i = 0; i < 7; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), "PARAM");
        EXPECT_EQ (child.getPropertyName (0).toString(), "id");
        EXPECT_EQ (child.getPropertyName (1).toString(), "value");
        EXPECT_EQ (child["id"].toString(), children[i].first);
        EXPECT_TRUE (child["value"].isDouble());
        // The default as the parameter holds it: snapped to its step in float
        // (attack's 10 ms is 10.000001).
        auto* param = processor->apvts.getParameter (children[i].first);
        // The stored value must equal the parameter's snapped default exactly; the next check only
        // bounds its distance from the nominal value.
        EXPECT_EQ (static_cast<double> (child["value"]), param->convertFrom0to1 (param->getDefaultValue())) << children[i].first;
        EXPECT_NEAR (static_cast<double> (child["value"]), children[i].second, 1.0e-6) << children[i].first;
    }
}

/** The raw values the engine reads, as bits. */
static std::vector<juce::uint32> rawBits (KnarProcessor& p)
{
    // Bit patterns rather than float values, so equal-comparing but different bits (such as -0 and
    // +0) also count as a difference; taken in the order of `Params::allIDs`.
    std::vector<juce::uint32> bits;

    for (const auto* id : Params::allIDs)
    {
        const auto value = p.apvts.getRawParameterValue (id)->load();
        juce::uint32 b = 0;
        std::memcpy (&b, &value, sizeof (b));
        bits.push_back (b);
    }

    return bits;
}

TEST_F (StateTest, EverySettingSurvivesRestoreSaveRestoreBitForBit)
{
    struct Case
    {
        juce::String what;
        std::function<void (KnarProcessor&)> settle;
    };

    // Defaults, each factory program, every parameter at both ends of its normalised range, and
    // twenty seeded sets of random host positions.
    std::vector<Case> cases { { "defaults", [] (KnarProcessor&) {} } };

    for (int program = 0; program < processor->getNumPrograms(); ++program)
        cases.push_back ({ "program " + juce::String (program), [program] (KnarProcessor& p) { p.setCurrentProgram (program); } });

    for (float edge : { 0.0f, 1.0f })
        cases.push_back ({ "every parameter at " + juce::String (edge), [edge] (KnarProcessor& p)
                           {
                               for (auto* param : p.getParameters())
                                   param->setValueNotifyingHost (edge);
                           } });

    for (int seed = 1; seed <= 20; ++seed)
        cases.push_back ({ "host values, seed " + juce::String (seed), [seed] (KnarProcessor& p)
                           {
                               // A fixed seed makes each random case the same on every run.
                               juce::Random random (seed);
                               for (auto* param : p.getParameters())
                                   param->setValueNotifyingHost (random.nextFloat());
                           } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case saves from one fresh instance, restores into a second and a third, and
        // requires identical raw bits and identical bytes on the second save.
        KnarProcessor original;
        c.settle (original);

        juce::MemoryBlock first;
        original.getStateInformation (first);

        KnarProcessor restored;
        restored.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
        EXPECT_EQ (rawBits (restored), rawBits (original));

        juce::MemoryBlock second;
        restored.getStateInformation (second);
        EXPECT_EQ (second, first);

        KnarProcessor again;
        again.setStateInformation (second.getData(), static_cast<int> (second.getSize()));
        EXPECT_EQ (rawBits (again), rawBits (original));

        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (again.getParameters()[i]->getCurrentValueAsText(), original.getParameters()[i]->getCurrentValueAsText())
                << original.getParameters()[i]->getName (32);
    }
}

TEST_F (StateTest, RestoreBringsValuesBackAndNotifiesTheHost)
{
    setNonDefaultValues();
    const auto saved = save();
    // Non-default values give a block of the same size as a fresh instance's.
    EXPECT_EQ (saved.getSize(), 287u);

    // Ratio and bypass are changed after the save, so the restore has to move them back.
    set ("ratio", 2.0f);
    set ("bypass", 0.0f);

    struct Counter : juce::AudioProcessorListener
    {
        int ratioChanges = 0;
        // Ratio is index 1 in host order; at least one notification of it is required, since the
        // host must hear of the restored value.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ratioChanges += index == 1; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } counter;

    processor->addListener (&counter);
    restore (saved);
    processor->removeListener (&counter);

    expectNonDefaultValues();
    EXPECT_GE (counter.ratioChanges, 1);

    // Restore, then save without changes: the same bytes.
    EXPECT_EQ (save(), saved);
}

TEST_F (StateTest, SavingReplacesWhateverTheBlockHeld)
{
    // A block holding 4096 zero bytes beforehand: the save must replace its contents, not add to
    // them.
    juce::MemoryBlock block (4096, true);
    processor->getStateInformation (block);
    EXPECT_EQ (block.getSize(), 287u);
    EXPECT_EQ (block, save());
}

TEST_F (StateTest, UnreadableBlocksChangeNothing)
{
    setNonDefaultValues();
    const auto before = save();

    // A null pointer, sizes of zero and below zero, and a short block that begins with a zero
    // byte; each must leave every value and the saved bytes as they were.
    processor->setStateInformation (nullptr, 0);
    processor->setStateInformation (before.getData(), 0);
    processor->setStateInformation (before.getData(), -5);
    restore (bytes ({ 0, 'P', 'A', 'R', 0, 0, 0 }));

    expectNonDefaultValues();
    EXPECT_EQ (save(), before);
}

TEST_F (StateTest, PartialBlocksRestoreWhatTheyHoldAndKeepTheRest)
{
    // A block holding only "ratio" and "mix".
    juce::ValueTree tree ("PARAMETERS");
    // Each child gets its properties from an initializer list of name and value pairs.
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "ratio" }, { "value", 4.0 } }), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "mix" }, { "value", 25.0 } }), nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    setNonDefaultValues();
    restore (stream.getMemoryBlock());

    EXPECT_NEAR (get ("ratio"), 4.0f, 1.0e-4f);
    EXPECT_NEAR (get ("mix"), 25.0f, 1.0e-4f);
    // Parameters the block does not mention keep their current values rather than returning to
    // their defaults.
    expectNonDefaultValues ({ "ratio", "mix" });

    // The next save holds the restored tree with children added for the rest.
    const auto saved = juce::ValueTree::readFromData (save().getData(), save().getSize());
    EXPECT_EQ (saved.getNumChildren(), 7);
    // Restored children keep their place at the front, and the other five follow them.
    EXPECT_EQ (saved.getChild (0)["id"].toString(), "ratio");
    EXPECT_EQ (saved.getChild (1)["id"].toString(), "mix");
}

TEST_F (StateTest, AChildWhoseIdIsANumberStandsForNoParameter)
{
    // ValueTree's own property match finds such a child for any text that
    // reads as that number ("ratio" reads as 0), and the parameters the block
    // lacks would fall back to their defaults instead of keeping their values.
    for (const auto& id : { juce::var (0), juce::var (1.0e-76), juce::var (false) })
    {
        SCOPED_TRACE (id.toString());
        // A fresh processor for each id, so one case cannot leave state behind for the next.
        processor = std::make_unique<KnarProcessor>();

        juce::ValueTree tree ("PARAMETERS");
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", "ratio" }, { "value", 4.0 } }), nullptr);
        // A child with only an id and no value.
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", id } }), nullptr);
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);

        setNonDefaultValues();
        restore (stream.getMemoryBlock());

        EXPECT_NEAR (get ("ratio"), 4.0f, 1.0e-4f);
        expectNonDefaultValues ({ "ratio" });
    }
}

TEST_F (StateTest, TruncatedBlocksYieldWhatCouldBeRead)
{
    setNonDefaultValues();
    const auto full = save();
    processor = std::make_unique<KnarProcessor>();

    // Cut after the first child ("attack"), inside the second, and inside the root's child count.
    for (const size_t length : { size_t { 15 + 41 }, size_t { 70 }, size_t { 12 } })
    {
        processor = std::make_unique<KnarProcessor>();
        // Attack and threshold are set to values different from the saved 42 and -33, so each one
        // shows whether it was restored or kept.
        set ("attack", 77.0f);
        set ("threshold", -44.0f);

        const juce::MemoryBlock cut (full.getData(), length);
        // The framework's own reader on the cut block is the reference; `StateReader` must give an
        // equivalent tree.
        const auto expected = juce::ValueTree::readFromData (cut.getData(), cut.getSize());
        ASSERT_TRUE (expected.isValid());
        EXPECT_TRUE (StateReader::read (cut.getData(), cut.getSize()).isEquivalentTo (expected)) << length;

        restore (cut);

        // Attack must read 42 only if the cut block still holds its child. Threshold's child is
        // the last one in the block, so every cut leaves it at -44.
        const auto attackRestored = expected.getChildWithProperty ("id", "attack").isValid();
        EXPECT_NEAR (get ("attack"), attackRestored ? 42.0f : 77.0f, 1.0e-4f) << length;
        EXPECT_NEAR (get ("threshold"), -44.0f, 1.0e-4f) << length;
    }
}

TEST_F (StateTest, AForeignTreeIsKeptAndGetsTheMissingChildren)
{
    setNonDefaultValues();

    // A root of another type, with its own property and child, and no child that names a
    // parameter.
    juce::ValueTree foreign ("SomethingElse");
    foreign.setProperty ("version", 3, nullptr);
    foreign.appendChild (juce::ValueTree ("Child"), nullptr);
    juce::MemoryOutputStream stream;
    foreign.writeToStream (stream);

    restore (stream.getMemoryBlock());
    expectNonDefaultValues();

    const auto block = save();
    const auto saved = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (saved.getType().toString(), "SomethingElse");
    EXPECT_EQ (static_cast<int> (saved["version"]), 3);
    // The foreign child stays first at index 0, and the seven parameter children follow it in
    // alphabetical order.
    EXPECT_EQ (saved.getNumChildren(), 8);
    EXPECT_EQ (saved.getChild (1)["id"].toString(), "attack");
    EXPECT_EQ (saved.getChild (7)["id"].toString(), "threshold");

    // Plain text from another encoding reads as a tree of that type.
    restore (text ("<?xml version=\"1.0\"?>"));
    expectNonDefaultValues();
}

TEST_F (StateTest, NamesThatAreNotUtf8AreNotRead)
{
    // Such a name would not be written back unchanged, and the next saved block
    // would lose what follows it: a root type like that refuses the block, a
    // property name like that ends the read.
    setNonDefaultValues();
    const auto before = save();

    struct Case { const char* name; juce::MemoryBlock type; };

    const Case refused[] {
        { "stray bytes", bytes ({ 0xf1, 0x9e, 0xff, 0xdf }) },
        { "an overlong form", bytes ({ 'A', 0xc0, 0xad, 'B' }) },        // counted one byte short when written
        { "an overlong three-byte form", bytes ({ 0xe0, 0x81, 0x81 }) },
        { "a surrogate", bytes ({ 0xed, 0xa0, 0x80 }) },
        { "past U+10FFFF", bytes ({ 0xf4, 0x90, 0x80, 0x80 }) },
        { "a cut-off sequence", bytes ({ 'A', 0xe2, 0x82 }) },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        auto block = c.type;
        block.append ("\0\0\1\7", 4);   // no properties, seven children that never come
        restore (block);
        // A refused root type leaves every value and the next saved block unchanged.
        expectNonDefaultValues();
        EXPECT_EQ (save(), before);
    }

    // Well-formed text of any length per character is a name like any other.
    {
        // A name built from well-formed two-, three- and four-byte sequences; the three zero bytes
        // that follow end the name and give no properties and no children.
        auto block = bytes ({ 'G', 0xc3, 0xbc, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x8e, 0x9b });
        block.append ("\0\0\0", 3);
        restore (block);
        expectNonDefaultValues();

        const auto saved = save();
        // The name is written back byte for byte, and the six parameter children are added after
        // it.
        EXPECT_EQ (juce::MemoryBlock (saved.getData(), 10), juce::MemoryBlock (block.getData(), 10));
        EXPECT_EQ (StateReader::read (saved.getData(), saved.getSize()).getNumChildren(), 7);
    }

    juce::ValueTree tree ("PARAMETERS");
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "ratio" }, { "value", 4.0 } }), nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    auto block = stream.getMemoryBlock();
    block.append ("\xff\xfe\0", 3);   // a second child whose type is not UTF-8
    // The root's child count is stored in one byte after its length byte. Claiming two makes the
    // reader reach the malformed child, which it stops at while keeping the first child.
    block[13] = 2;                      // the root now claims two children

    const auto read = StateReader::read (block.getData(), block.getSize());
    ASSERT_TRUE (read.isValid());
    EXPECT_EQ (read.getNumChildren(), 1);

    restore (block);
    EXPECT_NEAR (get ("ratio"), 4.0f, 1.0e-4f);
    expectNonDefaultValues ({ "ratio" });
}

TEST_F (StateTest, NotANumberValuesAndIDsReadAsMissing)
{
    // A NaN value, an infinite value and a NaN id; each must be read as a missing value or id
    // instead of reaching a parameter.
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    juce::ValueTree tree ("PARAMETERS");
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "mix" }, { "value", nan } }), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "ratio" }, { "value", std::numeric_limits<double>::infinity() } }), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", nan }, { "value", 1.0 } }), nullptr);   // (undefined as text)
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    setNonDefaultValues();
    restore (stream.getMemoryBlock());

    EXPECT_EQ (get ("mix"), 100.0f);   // the default, as for a child without a value
    EXPECT_EQ (get ("ratio"), 20.0f);  // limited to the range
    expectNonDefaultValues ({ "mix", "ratio" });

    const auto saved = StateReader::read (save().getData(), save().getSize());
    // The NaN id is dropped from the stored child, while its value of 1.0 is kept.
    EXPECT_FALSE (saved.getChild (2).hasProperty ("id"));
    EXPECT_EQ (static_cast<double> (saved.getChild (2)["value"]), 1.0);
}

TEST_F (StateTest, TheProgramIsNotPartOfTheState)
{
    // Program 3 holds threshold -22, ratio 6, attack 5, release 90 and makeup 4; these are
    // restored into a new instance, whose program stays 0.
    processor->setCurrentProgram (3);
    const auto block = save();

    processor = std::make_unique<KnarProcessor>();
    restore (block);

    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_NEAR (get ("threshold"), -22.0f, 1.0e-4f);
    EXPECT_NEAR (get ("ratio"), 6.0f, 1.0e-4f);
    EXPECT_NEAR (get ("attack"), 5.0f, 1.0e-4f);
    EXPECT_NEAR (get ("release"), 90.0f, 1.0e-4f);
    EXPECT_NEAR (get ("makeup"), 4.0f, 1.0e-4f);
}

/** Records the parameter changes a host would hear of, with their values. */
struct HostReports : juce::AudioProcessorListener
{
    // The last value reported for each parameter index, and the total count of reports.
    std::map<int, float> values;
    int count = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
        ++count;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

TEST_F (StateTest, TheFirstBlockAfterARestoreTellsTheHostTheValuesItChanged)
{
    // A host chose "Bass Control" (makeup 4 dB) just before restoring a project
    // whose makeup is 9 dB. Whatever it heard of the program, the host must end
    // up hearing the restored value, or it sends 4 dB back once audio runs.
    // Only a plugin wrapper holds such reports: build the processor as in one.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    processor = std::make_unique<KnarProcessor>();
    // The wrapper type is reset so later instances are built without it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_VST3);

    prepare (48000.0, 64);
    processor->setCurrentProgram (3);
    set ("makeup", 9.0f);
    const auto project = save();

    // Selecting program 3 again sets makeup back to 4 dB just before the project's 9 dB is
    // restored.
    processor->setCurrentProgram (3);
    restore (project);

    HostReports reports;
    processor->addListener (&reports);

    auto block = constant (2, 64, 0.1f);
    process (block);
    EXPECT_EQ (reports.count, 1);                         // only makeup changed
    // Makeup is index 4, and it is reported as a normalised position: 9 dB on its 0 to 24 dB range
    // is 9/24.
    EXPECT_NEAR (reports.values[4], 9.0f / 24.0f, 1.0e-6f);

    process (block);
    EXPECT_EQ (reports.count, 1);                         // once, not every block

    // A restore that changes nothing reports nothing.
    restore (project);
    process (block);
    EXPECT_EQ (reports.count, 1);

    processor->removeListener (&reports);

    // Outside a wrapper nothing holds reports, so a restore leaves none to send.
    processor = std::make_unique<KnarProcessor>();
    prepare (48000.0, 64);
    processor->setCurrentProgram (3);
    restore (project);
    processor->addListener (&reports);
    process (block);
    // The count is still the 1 from before: without a wrapper, no report is sent.
    EXPECT_EQ (reports.count, 1);
    processor->removeListener (&reports);
}

//==============================================================================
TEST_F (StateTest, HostileBlocksAreReadInTimeAndMemoryProportionalToTheirSize)
{
    const auto params = text ("PARAMETERS");   // type name and its zero byte
    const auto huge = bytes ({ 4, 0xff, 0xff, 0xff, 0x7f });   // 2^31 - 1 as a compressed integer

    auto concat = [] (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock result;
        for (const auto& p : parts)
            result.append (p.getData(), p.getSize());
        return result;
    };

    juce::MemoryOutputStream deepStream;
    for (int i = 0; i < 100000; ++i)
        deepStream.write ("a\0\0\1\1", 5);   // a node with no properties and one child, over and over
    const auto deep = deepStream.getMemoryBlock();

    juce::MemoryOutputStream manyStream;
    manyStream << params << bytes ({ 3, 0x40, 0x42, 0x0f });   // 1,000,000 properties
    for (int i = 0; i < 100000; ++i)
    {
        const auto name = "p" + juce::String (i);
        manyStream.write (name.toRawUTF8(), name.getNumBytesAsUTF8() + 1);
        manyStream.writeByte (0);   // a void value
    }
    const auto manyProperties = manyStream.getMemoryBlock();

    struct Case { const char* name; juce::MemoryBlock block; };

    // Each block claims a count or size of 2^31 - 1 but supplies only a few bytes after it, so a
    // reader that reserved memory for the claim would fail the allocation bound.
    const Case cases[] {
        { "2^31 properties", concat ({ params, huge }) },
        { "2^31 children", concat ({ params, bytes ({ 0 }), huge }) },
        { "2^31-byte binary value", concat ({ params, bytes ({ 1 }), text ("v"), huge, bytes ({ 8, 1, 2, 3 }) }) },
        { "2^31-item array", concat ({ params, bytes ({ 1 }), text ("v"), bytes ({ 1, 9, 7 }), huge }) },
        { "2^31-byte string value", concat ({ params, bytes ({ 1 }), text ("v"), huge, bytes ({ 5, 'x' }) }) },
        { "100000 levels of nesting", deep },
        { "100000 properties", manyProperties },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = std::make_unique<KnarProcessor>();
        setNonDefaultValues();

        {
            // Counts the bytes allocated while the restore runs; the bound is checked only where
            // the counter can work, and allows 256 bytes per input byte plus a fixed 1,000,000.
            AllocationCounter allocations;
            restore (c.block);

            if (AllocationCounter::available())
            {
                EXPECT_LT (allocations.bytes(), 256 * c.block.getSize() + 1000000) << allocations.bytes();
            }
        }

        // Each hostile block leaves every value as it was, and saving still produces a block.
        expectNonDefaultValues();
        EXPECT_FALSE (save().isEmpty());
    }
}

TEST_F (StateTest, ABlockThatFillsTheReadersBudgetStillSavesEverySetting)
{
    // A block holding "ratio" and foreign content up to the reader's budget.
    // The children added for the other parameters would fall past the budget
    // when the saved block is read again, so a save and load would lose them.
    auto fillingBlock = [] (bool asArray)
    {
        juce::ValueTree tree ("PARAMETERS");
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", "ratio" }, { "value", 4.0 } }), nullptr);

        // Root, ratio's node and two properties, the foreign node: 5 elements.
        const auto fill = StateReader::maxElements - 5;
        juce::ValueTree foreign ("Foreign");

        if (asArray)
        {
            juce::Array<juce::var> items;
            items.resize (fill - 1);   // the property holding them is one more
            foreign.setProperty ("items", items, nullptr);
        }
        else
        {
            for (int i = 0; i < fill; ++i)
                foreign.setProperty ("p" + juce::String (i), i, nullptr);
        }

        tree.appendChild (foreign, nullptr);
        // The built tree fits the reader's budget exactly, so the first restore can read it whole.
        EXPECT_TRUE (StateReader::readsBackWhole (tree));

        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        return stream.getMemoryBlock();
    };

    for (const bool asArray : { false, true })
    {
        SCOPED_TRACE (asArray ? "array items" : "properties");
        processor = std::make_unique<KnarProcessor>();
        setNonDefaultValues();

        restore (fillingBlock (asArray));
        EXPECT_NEAR (get ("ratio"), 4.0f, 1.0e-4f);
        expectNonDefaultValues ({ "ratio" });

        const auto saved = save();
        // Although the restored content filled the budget, the next save must still read back
        // whole, so that the six parameters added to it are not lost on the following load.
        EXPECT_TRUE (StateReader::readsBackWhole (StateReader::read (saved.getData(), saved.getSize())));

        processor = std::make_unique<KnarProcessor>();
        restore (saved);
        EXPECT_NEAR (get ("ratio"), 4.0f, 1.0e-4f);
        expectNonDefaultValues ({ "ratio" });
    }
}

TEST (StateReader, ReadsBackWholeExactlyTheTreesItReadsWhole)
{
    // A tree of `elements` nodes, properties and array items in all.
    auto treeOf = [] (int elements, bool asArray)
    {
        juce::ValueTree tree ("ROOT");
        juce::ValueTree child ("CHILD");
        tree.appendChild (child, nullptr);

        if (asArray)
        {
            juce::Array<juce::var> inner;
            // The root, the child, the "items" property and the outer array's one item, plus the
            // inner items, add up to `elements`.
            inner.resize (elements - 4);
            child.setProperty ("items", juce::Array<juce::var> { juce::var (inner) }, nullptr);
        }
        else
        {
            // The root and the child, plus one element per property.
            for (int i = 0; i < elements - 2; ++i)
                child.setProperty ("p" + juce::String (i), i, nullptr);
        }

        return tree;
    };

    for (const bool asArray : { false, true })
    {
        // One below, at and one above the budget, so the boundary is checked on both sides.
        for (const int elements : { StateReader::maxElements - 1, StateReader::maxElements, StateReader::maxElements + 1 })
        {
            SCOPED_TRACE (juce::String (elements) + (asArray ? " with nested arrays" : " with properties"));
            const auto tree = treeOf (elements, asArray);

            juce::MemoryOutputStream stream;
            tree.writeToStream (stream);
            const auto read = StateReader::read (stream.getData(), stream.getDataSize());

            // `readsBackWhole` must predict exactly whether `read` gives back a tree equivalent to
            // the one that was written.
            EXPECT_EQ (StateReader::readsBackWhole (tree), elements <= StateReader::maxElements);
            EXPECT_EQ (read.isEquivalentTo (tree), elements <= StateReader::maxElements);
        }
    }
}

TEST (StateReader, ReadsWhatTheFrameworkReadsForWellFormedBlocks)
{
    juce::ValueTree tree ("ROOT");
    tree.setProperty ("int", 42, nullptr);
    tree.setProperty ("int64", juce::int64 { 1 } << 40, nullptr);
    tree.setProperty ("double", 2.5, nullptr);
    tree.setProperty ("bool", true, nullptr);
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")), nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\1\2\3", 3)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    juce::ValueTree child ("CHILD");
    child.appendChild (juce::ValueTree ("GRANDCHILD", { { "x", 1 } }), nullptr);
    tree.appendChild (child, nullptr);

    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    const auto block = stream.getMemoryBlock();

    // Whole, and cut at every length.
    for (size_t length = 0; length <= block.getSize(); ++length)
    {
        const auto expected = juce::ValueTree::readFromData (block.getData(), length);
        const auto actual = StateReader::read (block.getData(), length);
        // Reader and framework must agree on validity as well as on content for every prefix, the
        // empty one included.
        ASSERT_EQ (actual.isValid(), expected.isValid()) << length;
        ASSERT_TRUE (actual.isEquivalentTo (expected)) << length << "\n" << actual.toXmlString() << "\n" << expected.toXmlString();
    }
}

} // namespace knar::test
