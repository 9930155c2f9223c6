// The call a DAW makes into a plugin binary, timed whole: ZUV KNAR's VST3
// through the VST3 interfaces alone, its LV2 through lilv and its CLAP through
// CLAP's headers (the bare hosts of tests/bare), beside Debian's compressors
// through the same hosts (LV2s; Zam's also as a CLAP), at 48 kHz, stereo,
// separate input and output buffers, blocks one after the other through each
// material, over a table of
//   plugin    knar-vst3, knar-lv2, knar-clap, x42-darc, calf, lsp, zam, zam-clap;
//   material  the WAV files of a folder (KNAR_BENCH_MATERIAL; knar_bench_material
//             writes the processing benchmarks' material there), or, without
//             one, noise under a fast level contour;
//   block     32, 64, 512 or 4096 frames.
// With KNAR_BENCH_BASELINE naming another build's artefacts folder (the one
// holding VST3/ and LV2/, plugin/Knar_artefacts/Release), that build's VST3
// and LV2 are timed in the same run as base-vst3 and base-lv2: a change's
// before and after, on the same machine at the same moment.
// Names read plugin/material/block, e.g. knar-lv2/drums/32. Every plugin
// runs at the settings closest to ZUV KNAR's defaults: peak detection,
// channels linked, threshold -18 dB, ratio 3:1, attack 10 ms, release 120 ms,
// a soft knee, no make-up, fully wet. A plugin that is not installed ends its
// benchmarks with an error, and a line on stderr says why.
//
// Counter: per_frame is the time per sample frame (both channels of one
// sample index). bench/bare-host-table.sh turns a run into the table in docs/performance.md.

#include "tests/bare/BareHostMaterial.h"
#include "tests/bare/BareLv2Host.h"
#include "tests/bare/BareVst3Host.h"
#if KNAR_HAS_CLAP
 #include "tests/bare/BareClapHost.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace knar::bench
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 4096;

struct Material
{
    std::string name;
    test::BareHostMaterial audio;   // stereo
};

/** A 32-bit float WAV file of one or two channels, as two channels; nullopt if it is not one. */
std::optional<test::BareHostMaterial> readFloatWav (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    const auto u16 = [&] (size_t at) { std::uint16_t v; std::memcpy (&v, bytes.data() + at, 2); return v; };
    const auto u32 = [&] (size_t at) { std::uint32_t v; std::memcpy (&v, bytes.data() + at, 4); return v; };

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    int channels = 0;
    bool isFloat = false;

    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = u32 (at + 4);

        if (at + 8 + size > bytes.size())
            break;

        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            const auto tag = u16 (at + 8);
            channels = u16 (at + 10);
            isFloat = u16 (at + 22) == 32 && (tag == 3 || (tag == 0xFFFE && size >= 40 && u16 (at + 32) == 3));
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0 && isFloat && (channels == 1 || channels == 2))
        {
            const auto frames = static_cast<int> (size / (4u * static_cast<unsigned> (channels)));
            test::BareHostMaterial audio (2, frames, sampleRate);
            auto* const* out = audio.channelsAt (0);

            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    std::memcpy (&out[ch][i], bytes.data() + at + 8 + 4 * static_cast<size_t> (i * channels + std::min (ch, channels - 1)), 4);

            return audio;
        }

        at += 8 + size + (size & 1);
    }

    return std::nullopt;
}

const std::vector<Material>& materials()
{
    static const auto list = []
    {
        std::vector<Material> result;

        if (const auto* folder = std::getenv ("KNAR_BENCH_MATERIAL"); folder != nullptr && *folder != 0)
        {
            std::vector<std::filesystem::path> files;

            for (const auto& entry : std::filesystem::directory_iterator (folder))
                if (entry.path().extension() == ".wav")
                    files.push_back (entry.path());

            std::sort (files.begin(), files.end());

            for (const auto& file : files)
            {
                if (auto audio = readFloatWav (file))
                    result.push_back ({ file.stem().string(), std::move (*audio) });
                else
                    std::fprintf (stderr, "%s: not a 32-bit float WAV file, left out\n", file.string().c_str());
            }
        }

        if (result.empty())
            result.push_back ({ "noise-contour", test::BareHostMaterial (2, static_cast<int> (sampleRate) * 20, sampleRate) });

        return result;
    }();

    return list;
}

//==============================================================================
/** One plugin, able to process a stereo block. */
struct Subject
{
    std::function<void (float* const*, float* const*, int)> process;
    std::shared_ptr<void> owner;
};

using Controls = std::vector<std::pair<const char*, float>>;

/** An LV2 plugin, from `bundle` or (empty) the installed plugins, at the
    given control values; `name` for what it says on stderr. */
std::optional<Subject> lv2Plugin (const std::string& name, const char* uri, const std::string& bundle,
                                  const Controls& controls)
{
    auto host = std::make_shared<test::BareLv2Host> (test::BareLv2Host::Setup { uri, bundle, 2, sampleRate, maxBlock });

    if (! host->isReady())
    {
        std::fprintf (stderr, "%s: %s, left out\n", name.c_str(), host->error().c_str());
        return std::nullopt;
    }

    for (const auto& [symbol, value] : controls)
        if (! host->setControl (symbol, value))
            std::fprintf (stderr, "%s: no control %s\n", name.c_str(), symbol);

    return Subject { [h = host.get()] (float* const* in, float* const* out, int n) { h->run (in, out, n); }, host };
}

#if KNAR_HAS_CLAP
/** A CLAP plug-in from a file, at the given parameter values (by parameter name). */
std::optional<Subject> clapPlugin (const std::string& name, const char* file, const Controls& values)
{
    auto host = std::make_shared<test::BareClapHost> (test::BareClapHost::Setup { file, {}, 2, sampleRate, maxBlock });

    if (! host->isReady())
    {
        std::fprintf (stderr, "%s: %s, left out\n", name.c_str(), host->error().c_str());
        return std::nullopt;
    }

    for (const auto& [parameter, value] : values)
    {
        if (const auto info = host->parameterNamed (parameter))
            host->queueValue (info->id, value);
        else
            std::fprintf (stderr, "%s: no parameter %s\n", name.c_str(), parameter);
    }

    host->flush();
    return Subject { [h = host.get()] (float* const* in, float* const* out, int n) { h->process (in, out, n); }, host };
}
#endif

std::optional<Subject> knarVst3 (const std::string& name, const std::string& bundle)
{
    auto host = std::make_shared<test::BareVst3Host> (bundle, test::BareVst3Host::Setup { 2, sampleRate, maxBlock });

    if (! host->isReady())
    {
        std::fprintf (stderr, "%s: %s\n", name.c_str(), host->error().c_str());
        return std::nullopt;
    }

    return Subject { [h = host.get()] (float* const* in, float* const* out, int n) { h->process (in, out, n); }, host };
}

/** KNAR_BENCH_BASELINE's folder, or empty. */
std::string baselineFolder()
{
    const auto* folder = std::getenv ("KNAR_BENCH_BASELINE");
    return folder != nullptr ? folder : "";
}

std::optional<Subject> makeSubject (const std::string& plugin)
{
    if (plugin == "knar-vst3")
        return knarVst3 (plugin, KNAR_VST3_BUNDLE);

    if (plugin == "knar-lv2")
        return lv2Plugin (plugin, KNAR_LV2_URI, KNAR_LV2_BUNDLE, {});

    if (plugin == "base-vst3")
        return knarVst3 (plugin, baselineFolder() + "/VST3/" + std::filesystem::path (KNAR_VST3_BUNDLE).filename().string());

    if (plugin == "base-lv2")
        return lv2Plugin (plugin, KNAR_LV2_URI, baselineFolder() + "/LV2/" + std::filesystem::path (KNAR_LV2_BUNDLE).filename().string(), {});

   #if KNAR_HAS_CLAP
    if (plugin == "knar-clap")
        return clapPlugin (plugin, KNAR_CLAP_FILE, {});

    if (plugin == "zam-clap")   // as the LV2 below
        return clapPlugin (plugin, "/usr/lib/clap/ZamCompX2.clap",
                           { { "Attack", 10.0f }, { "Release", 120.0f }, { "Knee", 6.0f }, { "Ratio", 3.0f },
                             { "Threshold", -18.0f }, { "Makeup", 0.0f }, { "Slew", 1.0f }, { "Stereo Detection", 1.0f },
                             { "Sidechain", 0.0f } });
   #endif

    // Threshold -18 dB, 3:1, 10/120 ms, peak detection, linked channels.
    if (plugin == "x42-darc")   // RMS-like detector of its own; ratio as dB/dB above the threshold: 1 - 1/3
        return lv2Plugin (plugin, "http://gareus.org/oss/lv2/darc#stereo", {},
                              { { "enable", 1.0f }, { "inputgain", 0.0f }, { "threshold", -18.0f }, { "Ratio", 2.0f / 3.0f },
                                { "attack", 0.01f }, { "release", 0.12f }, { "hold", 0.0f } });

    if (plugin == "calf")       // threshold as a gain; knee 2 (6 dB); detection 1 = peak; link 1 = maximum
        return lv2Plugin (plugin, "http://calf.sourceforge.net/plugins/Compressor", {},
                              { { "bypass", 0.0f }, { "level_in", 1.0f }, { "threshold", 0.125893f }, { "ratio", 3.0f },
                                { "attack", 10.0f }, { "release", 120.0f }, { "makeup", 1.0f }, { "knee", 2.0f },
                                { "detection", 1.0f }, { "stereo_link", 1.0f }, { "mix", 1.0f } });

    if (plugin == "lsp")        // gains linear; scm 0 = peak; scs 5 = the louder channel; kn 0.5 = -6 dB
        return lv2Plugin (plugin, "http://lsp-plug.in/plugins/lv2/compressor_stereo", {},
                              { { "enabled", 1.0f }, { "g_in", 1.0f }, { "g_out", 1.0f }, { "scm", 0.0f }, { "sla", 0.0f },
                                { "scs", 5.0f }, { "scr", 0.0f }, { "cm", 0.0f }, { "al", 0.125893f }, { "at", 10.0f },
                                { "rrl", 0.0f }, { "rt", 120.0f }, { "cr", 3.0f }, { "kn", 0.501187f }, { "mk", 1.0f },
                                { "cdr", 0.0f }, { "cwt", 1.0f } });

    if (plugin == "zam")        // knee in dB; stereodet 1 = the louder channel
        return lv2Plugin (plugin, "urn:zamaudio:ZamCompX2", {},
                              { { "att", 10.0f }, { "rel", 120.0f }, { "kn", 6.0f }, { "rat", 3.0f }, { "thr", -18.0f },
                                { "mak", 0.0f }, { "slew", 1.0f }, { "stereodet", 1.0f }, { "sidechain", 0.0f } });

    return std::nullopt;
}

void runBlocks (benchmark::State& state, Subject& subject, Material& material, int blockSize)
{
    test::BareHostMaterial output (2, maxBlock, sampleRate);
    auto* const* out = output.channelsAt (0);
    const auto length = material.audio.numFrames() - maxBlock;
    int position = 0;

    for (auto _ : state)
    {
        subject.process (material.audio.channelsAt (position), out, blockSize);
        position += blockSize;

        if (position >= length)
            position = 0;

        benchmark::ClobberMemory();
    }

    state.counters["per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The plugin's instance, made when its first benchmark runs (so that a
    filtered run loads only what it measures); nullptr if it cannot be loaded. */
std::map<std::string, std::optional<Subject>> made;   // released before main returns

Subject* subjectFor (const std::string& plugin)
{
    const auto [it, isNew] = made.try_emplace (plugin);

    if (isNew)
        it->second = makeSubject (plugin);

    return it->second ? &*it->second : nullptr;
}

void registerAll()
{
    std::vector<const char*> plugins { "knar-vst3", "knar-lv2", "knar-clap", "x42-darc", "calf", "lsp", "zam", "zam-clap" };

    if (! baselineFolder().empty())
        plugins.insert (plugins.begin(), { "base-vst3", "base-lv2" });

    for (const auto* plugin : plugins)
        for (auto& material : const_cast<std::vector<Material>&> (materials()))
            for (const auto block : { 32, 64, 512, 4096 })
                benchmark::RegisterBenchmark ((std::string (plugin) + "/" + material.name + "/" + std::to_string (block)).c_str(),
                                              [plugin, &material, block] (benchmark::State& state)
                                              {
                                                  if (auto* subject = subjectFor (plugin))
                                                      runBlocks (state, *subject, material, block);
                                                  else
                                                      state.SkipWithError ("not installed");
                                              });
}

} // namespace
} // namespace knar::bench

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    knar::bench::registerAll();

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The plugins are unloaded while the program still runs, as hosts unload them.
    knar::bench::made.clear();
    return 0;
}
