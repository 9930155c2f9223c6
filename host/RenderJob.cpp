/*
 * Renders one file into another: it checks where the output goes, opens the input, loads the
 * plugin at the requested rate or the file's, applies the settings, and streams the audio through
 * a Renderer into a float WAV held in a temporary file beside OUT. OUT is replaced only after the
 * render and a size check succeed. The fields filled in along the way stay on the object for the
 * caller's report, plot and saved state.
 */
#include "host/RenderJob.h"

#include "host/AudioFileIO.h"
#include "host/ProgressBar.h"
#include "plugin/Params.h"

int RenderJob::run (juce::String& error)
{
    if (output.isDirectory())
    {
        error = "cannot write " + output.getFullPathName() + ": it is a directory";
        return 1;
    }

    if (! output.getParentDirectory().isDirectory())
    {
        error = "cannot write " + output.getFullPathName() + ": no such directory";
        return 1;
    }

    AudioFileIO io;
    auto reader = io.openForReading (input, error);

    if (reader == nullptr)
        return 1;

    fileRate = reader->sampleRate;
    numChannels = static_cast<int> (reader->numChannels);

    // A pluginRate of 0 means the file's rate; the writer below always uses the file's rate,
    // whatever the plugin was told.
    plugin = HostedPlugin::load (settings.getBundle(), pluginRate > 0.0 ? pluginRate : fileRate, blockSize,
                                 numChannels, error);

    if (plugin == nullptr)
        return 1;

    if (auto applied = settings.apply (*plugin); applied.failed())
    {
        error = applied.getErrorMessage();
        return 2;
    }

    juce::TemporaryFile temp (output, juce::TemporaryFile::useHiddenFile);
    auto writer = AudioFileIO::createFloatWavWriter (temp.getFile(), fileRate, numChannels, error);

    if (writer == nullptr)
    {
        // Only the writer's reason, after its first ": ", is kept, so the message names OUT rather
        // than the hidden temporary file.
        error = "cannot write " + output.getFullPathName() + ": " + error.fromFirstOccurrenceOf (": ", false, false);
        return 1;
    }

    if (analyse)
        analysis = std::make_unique<SignalAnalysis> (fileRate, reader->lengthInSamples,
                                                     static_cast<float> (plugin->getPlainValue (Params::ID::makeup)));

    ProgressBar progress;
    Renderer renderer;

    if (showProgress && progress.isShown())
        renderer.onProgress = [&progress] (double fraction, double speed) { progress.update (fraction, speed); };

    result = renderer.run (*reader, *plugin, *writer, analysis.get());
    progress.finish();
    // The writer must be closed before the size check and the replacement, which both need the
    // finished file.
    writer.reset();  // flushes and closes the temporary file

    if (result.status.failed())
    {
        error = result.status.getErrorMessage();
        return 1;
    }

    // The WAV writer reports no error when the disk fills up; the size tells.
    if (temp.getFile().getSize() < result.frames * numChannels * static_cast<juce::int64> (sizeof (float)))
    {
        // For example, 48000 stereo frames need at least 384000 bytes of samples, so a shorter
        // file means data was lost.
        error = "cannot write " + output.getFullPathName() + ": the data did not all reach the disk";
        return 1;
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + output.getFullPathName();
        return 1;
    }

    return 0;
}
