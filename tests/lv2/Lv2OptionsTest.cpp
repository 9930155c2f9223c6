// The built LV2's descriptor, fed the host options that real hosts pass when
// they instantiate a plug-in: the maximum block length (bufsz:maxBlockLength)
// in every form hosts use must be read by its type and size, a value that
// cannot be a block length must be refused with a message through the host's
// log feature, and a host that gives none must be served all the same. Only lilv and the LV2 headers are used on this side, as a host
// would; the plug-in's own code runs inside the built binary.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include "tests/lv2/Lv2HostFeatures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using knar::test::OptionValue;
using knar::test::UridMap;

namespace
{
    /** The host's log feature: keeps each message with its type. */
    struct Log
    {
        struct Message { LV2_URID type; std::string text; };
        std::vector<Message> messages;

        static int vprint (LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
        {
            std::array<char, 1024> text {};
            const auto n = std::vsnprintf (text.data(), text.size(), format, args);
            static_cast<Log*> (handle)->messages.push_back ({ type, text.data() });
            return n;
        }

        static int print (LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
        {
            va_list args;
            va_start (args, format);
            const auto n = vprint (handle, type, format, args);
            va_end (args);
            return n;
        }

        LV2_Log_Log feature { this, print, vprint };
    };

    struct Case
    {
        const char* name;
        const char* what;            // who passes it, or what is wrong with it
        OptionValue maxBlockLength;
        int64_t acceptedLength;      // 0: the plug-in must refuse the option and say so
        const char* logged = "";     // what the refusal's message must contain
    };

    /** Names a case in test listings by what it is. */
    [[maybe_unused]] void PrintTo (const Case& c, std::ostream* os)
    {
        *os << c.what;
    }

    constexpr auto largest = int64_t { 1 } << 24;   // the wrapper's limit, in samples

    const Case cases[] {
        // What real hosts pass.
        { "Int4", "Ardour, jalv, Carla: an atom:Int of 4 bytes", OptionValue::of (LV2_ATOM__Int, int32_t { 1024 }), 1024 },
        { "Int8", "Audacity 3.2: an atom:Int of 8 bytes (its size_t)", OptionValue::of (LV2_ATOM__Int, uint64_t { 8192 }), 8192 },
        { "Long8", "an atom:Long", OptionValue::of (LV2_ATOM__Long, int64_t { 4096 }), 4096 },
        { "Long4", "an atom:Long of 4 bytes", OptionValue::of (LV2_ATOM__Long, int32_t { 256 }), 256 },
        { "Float", "an atom:Float", OptionValue::of (LV2_ATOM__Float, 512.0f), 512 },
        { "Double", "an atom:Double", OptionValue::of (LV2_ATOM__Double, 2048.0), 2048 },
        { "One", "the shortest block", OptionValue::of (LV2_ATOM__Int, int32_t { 1 }), 1 },
        { "AudacitysLargest", "Audacity's largest buffer setting", OptionValue::of (LV2_ATOM__Int, uint64_t { 1048576 }), 1048576 },

        // Sizes a number of that type cannot have, and types that are no number.
        { "IntOf0Bytes", "an atom:Int of no bytes", OptionValue::ofSize (LV2_ATOM__Int, 0), 0, "atom:Int of 0 bytes" },
        { "IntOf2Bytes", "an atom:Int of 2 bytes", OptionValue::ofSize (LV2_ATOM__Int, 2), 0, "atom:Int of 2 bytes" },
        { "LongOf16Bytes", "an atom:Long of 16 bytes", OptionValue::ofSize (LV2_ATOM__Long, 16), 0, "atom:Long of 16 bytes" },
        { "FloatOf8Bytes", "an atom:Float of 8 bytes", OptionValue::of (LV2_ATOM__Float, 512.0), 0, "atom:Float of 8 bytes" },
        { "Bool", "an atom:Bool", OptionValue::of (LV2_ATOM__Bool, int32_t { 1 }), 0, "no number" },
        { "String", "an atom:String", OptionValue::of (LV2_ATOM__String, std::array<char, 5> { '1', '0', '2', '4', 0 }), 0, "no number" },

        // Numbers that are no block length.
        { "Zero", "zero", OptionValue::of (LV2_ATOM__Int, int32_t { 0 }), 0, " is 0," },
        { "Negative", "a negative length", OptionValue::of (LV2_ATOM__Int, int32_t { -512 }), 0, " is -512," },
        { "NegativeLong", "a negative atom:Long", OptionValue::of (LV2_ATOM__Long, int64_t { -1 }), 0, " is -1," },
        { "JustTooLong", "one sample above the limit", OptionValue::of (LV2_ATOM__Int, int32_t { largest + 1 }), 0, " is 16777217," },
        { "Huge", "2^31 in an atom:Int of 8 bytes", OptionValue::of (LV2_ATOM__Int, uint64_t { 1 } << 31), 0, " is 2147483648," },
        { "HugeLong", "2^40 in an atom:Long", OptionValue::of (LV2_ATOM__Long, int64_t { 1 } << 40), 0, " is 1099511627776," },
        { "Fraction", "a fraction", OptionValue::of (LV2_ATOM__Float, 512.5f), 0, " is 512.5," },
        { "HugeFloat", "1e30 in an atom:Float", OptionValue::of (LV2_ATOM__Float, 1.0e30f), 0, "not a whole number of samples from 1 to 16777216" },
        { "NotANumber", "NaN", OptionValue::of (LV2_ATOM__Double, std::numeric_limits<double>::quiet_NaN()), 0, "not a whole number" },
        { "Infinity", "infinity", OptionValue::of (LV2_ATOM__Float, std::numeric_limits<float>::infinity()), 0, "not a whole number" },
    };

    /** The built bundle, loaded into a lilv world of its own. */
    class Bundle
    {
    public:
        Bundle()
        {
            std::string path = KNAR_LV2_BUNDLE;
            path += '/';
            auto* uri = lilv_new_file_uri (world.get(), nullptr, path.c_str());
            lilv_world_load_bundle (world.get(), uri);
            lilv_node_free (uri);

            const auto* plugins = lilv_world_get_all_plugins (world.get());

            if (lilv_plugins_size (plugins) == 1)
                plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));
        }

        bool isA (const LilvPort* port, const char* classUri) const
        {
            auto* node = lilv_new_uri (world.get(), classUri);
            const auto result = lilv_port_is_a (plugin, port, node);
            lilv_node_free (node);
            return result;
        }

        std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), lilv_world_free };
        const LilvPlugin* plugin = nullptr;
    };

    /** Features as a host builds them, the block length option given as `maxBlockLength`. */
    struct HostFeatures
    {
        HostFeatures (const OptionValue* maxBlockLength, bool withOptions, bool withBoundedBlockLength, bool withLog)
        {
            const auto intType = map (LV2_ATOM__Int);

            static const int32_t minimum = 1;
            static const float sampleRate = 48000.0f;
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (minimum), intType, &minimum });

            if (maxBlockLength != nullptr)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength),
                                     maxBlockLength->size, map (maxBlockLength->type),
                                     maxBlockLength->bytes.data() });

            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (sampleRate),
                                 map (LV2_ATOM__Float), &sampleRate });
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

            features.push_back (&mapFeature);

            if (withBoundedBlockLength)
                features.push_back (&boundedBlockLength);

            if (withOptions)
                features.push_back (&optionsFeature);

            if (withLog)
                features.push_back (&logFeature);

            features.push_back (nullptr);
        }

        UridMap map;
        Log log;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        LV2_Feature boundedBlockLength { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        LV2_Feature logFeature { LV2_LOG__log, &log.feature };
        std::vector<const LV2_Feature*> features;

        const LV2_Feature* const* get()
        {
            optionsFeature.data = options.data();
            return features.data();
        }
    };

    /** Runs one block of `length` samples of a 1 kHz tone through a fresh
        instance, every port connected as a host connects it; gives the output's
        peak (NaN if any output sample is not finite). */
    float runOneBlock (const Bundle& bundle, HostFeatures& host, LilvInstance* instance, int64_t length)
    {
        const auto n = static_cast<size_t> (length);
        std::vector<std::vector<float>> audio;
        std::vector<float> controls (lilv_plugin_get_num_ports (bundle.plugin), 0.0f);
        std::vector<std::array<uint64_t, 2048>> atoms;   // 16 KB each (the plug-in asks for 8696 bytes), aligned for atoms
        std::vector<size_t> outputs;

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (bundle.plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (bundle.plugin, i);

            if (bundle.isA (port, LILV_URI_AUDIO_PORT))
            {
                audio.emplace_back (n, 0.0f);

                if (bundle.isA (port, LILV_URI_INPUT_PORT))
                    for (size_t s = 0; s < n; ++s)
                        audio.back()[s] = 0.5f * std::sin (2.0f * 3.14159265f * 1000.0f * static_cast<float> (s) / 48000.0f);
                else
                    outputs.push_back (audio.size() - 1);
            }
        }

        size_t nextAudio = 0;
        atoms.resize (lilv_plugin_get_num_ports (bundle.plugin));

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (bundle.plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (bundle.plugin, i);

            if (bundle.isA (port, LILV_URI_AUDIO_PORT))
            {
                lilv_instance_connect_port (instance, i, audio[nextAudio++].data());
            }
            else if (bundle.isA (port, LILV_URI_CONTROL_PORT))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (bundle.plugin, port, &defaultValue, nullptr, nullptr);
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else
            {
                // An atom sequence: empty on input, all of its room offered on output.
                auto* atom = reinterpret_cast<LV2_Atom*> (atoms[i].data());
                const auto input = bundle.isA (port, LILV_URI_INPUT_PORT);
                atom->size = input ? sizeof (LV2_Atom_Sequence_Body) : sizeof (atoms[i]) - sizeof (LV2_Atom);
                atom->type = host.map (input ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
                reinterpret_cast<LV2_Atom_Sequence_Body*> (atom + 1)->unit = 0;
                lilv_instance_connect_port (instance, i, atom);
            }
        }

        lilv_instance_activate (instance);
        lilv_instance_run (instance, static_cast<uint32_t> (length));
        lilv_instance_deactivate (instance);

        auto peak = 0.0f;

        for (auto index : outputs)
            for (auto sample : audio[index])
                peak = std::isfinite (sample) ? std::max (peak, std::abs (sample)) : std::numeric_limits<float>::quiet_NaN();

        return peak;
    }

    class Lv2Options : public ::testing::TestWithParam<Case>
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (bundle.plugin, nullptr) << "no plug-in in " << KNAR_LV2_BUNDLE;
        }

        LilvInstance* instantiate (HostFeatures& host)
        {
            return lilv_plugin_instantiate (bundle.plugin, 48000.0, host.get());
        }

        Bundle bundle;
    };
}

INSTANTIATE_TEST_SUITE_P (HostForms, Lv2Options, ::testing::ValuesIn (cases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_P (Lv2Options, TheMaximumBlockLengthIsReadByTypeAndSizeOrRefusedWithAMessage)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.what);

    HostFeatures host (&c.maxBlockLength, true, true, true);
    auto* instance = instantiate (host);

    if (c.acceptedLength > 0)
    {
        ASSERT_NE (instance, nullptr);
        EXPECT_TRUE (host.log.messages.empty()) << host.log.messages.front().text;

        // A block of the whole announced length goes through, and the tone comes out.
        const auto peak = runOneBlock (bundle, host, instance, c.acceptedLength);
        EXPECT_TRUE (std::isfinite (peak));

        if (c.acceptedLength >= 480)   // ten cycles of the tone
        {
            EXPECT_GT (peak, 0.1f);
        }

        lilv_instance_free (instance);
        return;
    }

    EXPECT_EQ (instance, nullptr);

    if (instance != nullptr)
        lilv_instance_free (instance);

    ASSERT_EQ (host.log.messages.size(), 1u);
    EXPECT_EQ (host.log.messages[0].type, host.map (LV2_LOG__Error));
    EXPECT_NE (host.log.messages[0].text.find ("ZUV KNAR: cannot be instantiated: "), std::string::npos) << host.log.messages[0].text;
    EXPECT_NE (host.log.messages[0].text.find (LV2_BUF_SIZE__maxBlockLength), std::string::npos) << host.log.messages[0].text;
    EXPECT_NE (host.log.messages[0].text.find (c.logged), std::string::npos) << host.log.messages[0].text;
}

TEST (Lv2OptionsMissing, AHostThatGivesNoBlockLengthIsServedAllTheSame)
{
    // The command-line processors (lv2apply among them) give no options and no
    // bounded block length; some give no features at all. The plug-in then
    // takes runs of any length (in pieces of what it prepared for).
    Bundle bundle;
    ASSERT_NE (bundle.plugin, nullptr);

    const auto length = OptionValue::of (LV2_ATOM__Int, int32_t { 1024 });

    struct Missing
    {
        const char* what;
        bool option, options, bounded, anyFeatures;
    };

    for (const auto& m : { Missing { "no maxBlockLength among the options", false, true, true, true },
                           Missing { "no options feature", true, false, true, true },
                           Missing { "no bounded block length feature", true, true, false, true },
                           Missing { "no features at all", false, false, false, false } })
    {
        SCOPED_TRACE (m.what);
        HostFeatures host (m.option ? &length : nullptr, m.options, m.bounded, true);
        auto* instance = lilv_plugin_instantiate (bundle.plugin, 48000.0, m.anyFeatures ? host.get() : nullptr);
        ASSERT_NE (instance, nullptr);
        EXPECT_TRUE (host.log.messages.empty()) << host.log.messages.front().text;

        // A run far longer than any block the plug-in prepares for.
        const auto peak = runOneBlock (bundle, host, instance, 20000);
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_GT (peak, 0.1f);
        lilv_instance_free (instance);
    }
}

TEST (Lv2OptionsMissing, WithoutTheHostsLogTheMessageGoesToStandardError)
{
    Bundle bundle;
    ASSERT_NE (bundle.plugin, nullptr);

    const auto zero = OptionValue::of (LV2_ATOM__Int, int32_t { 0 });
    HostFeatures host (&zero, true, true, false);

    ::testing::internal::CaptureStderr();
    auto* instance = lilv_plugin_instantiate (bundle.plugin, 48000.0, host.get());
    const auto printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (instance, nullptr);

    if (instance != nullptr)
        lilv_instance_free (instance);

    EXPECT_NE (printed.find ("ZUV KNAR: cannot be instantiated: the host's maximum block length"), std::string::npos) << printed;
}
