#include "plugin/PluginProcessor.h"

#include "plugin/Params.h"
#include "plugin/PluginEditor.h"
#include "plugin/Presets.h"
#include "plugin/SameBits.h"
#include "plugin/StateRestore.h"

#include <cmath>

//==============================================================================
KnarProcessor::KnarProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    // The parameter tree starts each raw value at the default as the range maps
    // it back, not snapped to the parameter's step (120 ms reads 119.99999 ms).
    // JUCE 7 corrects it to the parameter's own value when the tree connects the
    // parameters; JUCE 8 skips that as too small a change (and so writes the
    // unsnapped value into the state), and later skips a restored value within
    // the same distance of it. A fresh block would not hold the defaults, and a
    // restore would not give back every value bit for bit. Give every raw value
    // and its "value" property the parameter's own (no change with JUCE 7).
    for (auto* param : getParameters())
        param->sendValueChangedMessageToListeners (param->getValue());

    for (auto child : apvts.state)
        if (auto* raw = apvts.getRawParameterValue (child[StateRestore::idProperty].toString()))
            child.setProperty (StateRestore::valueProperty, raw->load(), nullptr);

    thresholdParam = apvts.getRawParameterValue (Params::ID::threshold);
    ratioParam     = apvts.getRawParameterValue (Params::ID::ratio);
    attackParam    = apvts.getRawParameterValue (Params::ID::attack);
    releaseParam   = apvts.getRawParameterValue (Params::ID::release);
    makeupParam    = apvts.getRawParameterValue (Params::ID::makeup);
    mixParam       = apvts.getRawParameterValue (Params::ID::mix);
    bypassParam    = apvts.getRawParameterValue (Params::ID::bypass);

    jassert (thresholdParam != nullptr && ratioParam != nullptr && attackParam != nullptr
             && releaseParam != nullptr && makeupParam != nullptr && mixParam != nullptr
             && bypassParam != nullptr);
}

KnarProcessor::~KnarProcessor() = default;

const juce::String KnarProcessor::getName() const { return "ZUV KNAR"; }

double KnarProcessor::getTailLengthSeconds() const { return 0.0; }
bool KnarProcessor::acceptsMidi() const { return false; }
bool KnarProcessor::producesMidi() const { return false; }
bool KnarProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* KnarProcessor::createEditor() { return new KnarEditor (*this); }
bool KnarProcessor::hasEditor() const { return true; }

bool KnarProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void KnarProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;

    makeupSmoothed.reset (sampleRate, 0.02);
    mixSmoothed.reset (sampleRate, 0.02);

    envelope = 0.0f;
    blockGainReductionDb = 0.0f;

    bypassSmoothed.reset (sampleRate, 0.01);

    const auto numOutputs = getTotalNumOutputChannels();
    const auto numSamples = juce::jmax (0, samplesPerBlock);

    if (dryBuffer.getNumChannels() != numOutputs || dryBuffer.getNumSamples() != numSamples)
        dryBuffer.setSize (numOutputs, numSamples);
}

void KnarProcessor::releaseResources() {}

void KnarProcessor::setWideKernelAllowed (bool shouldBeAllowed) noexcept
{
    kernel = shouldBeAllowed ? widestKernel : CompressorKernel::plain();
}

bool KnarProcessor::isUsingWideKernel() const noexcept
{
    return kernel != CompressorKernel::plain();
}

void KnarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Once after a state restore in a plugin wrapper that changed values: the
    // parameters' listener locks, taken once; never in the steady state.
    if (restoredParametersToReport.load (std::memory_order_relaxed) != 0)
        reportRestoredValues (restoredParametersToReport.exchange (0, std::memory_order_acquire));

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), numChannels);

    for (auto ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    // Parameter snapshot: one atomic load each.
    thresholdDb = thresholdParam->load();
    ratioValue = std::max (1.0f, ratioParam->load());  // also maps NaN to 1
    attackMs = attackParam->load();
    releaseMs = releaseParam->load();
    const auto makeupDb = makeupParam->load();
    const auto mixPercent = mixParam->load();

    if (! sameBits (makeupDb, makeupTargetDb))
    {
        makeupTargetDb = makeupDb;
        makeupTargetGain = juce::Decibels::decibelsToGain (makeupDb);
    }

    if (! sameBits (mixPercent, mixTargetPercent))
    {
        mixTargetPercent = mixPercent;
        mixTargetProportion = mixPercent / 100.0f;
    }

    makeupSmoothed.setTargetValue (makeupTargetGain);
    mixSmoothed.setTargetValue (mixTargetProportion);

    if (! (sameBits (attackMs, coefficientsAttackMs) && sameBits (releaseMs, coefficientsReleaseMs)
           && sameBits (currentSampleRate, coefficientsSampleRate)))
    {
        coefficientsAttackMs = attackMs;
        coefficientsReleaseMs = releaseMs;
        coefficientsSampleRate = currentSampleRate;
        attackCoeff = std::exp (-1.0f / static_cast<float> (attackMs * 0.001 * currentSampleRate));
        releaseCoeff = std::exp (-1.0f / static_cast<float> (releaseMs * 0.001 * currentSampleRate));
    }

    const bool bypassed = bypassParam->load() > 0.5f;
    bypassSmoothed.setTargetValue (bypassed ? 1.0f : 0.0f);

    // The cross-fade takes its dry samples from the block itself, each read
    // before it is overwritten, so the block is not copied. The dry buffer is
    // kept at least as large as the block all the same, so that memory is
    // claimed as the copy would claim it: in prepareToPlay, and once more only
    // for a block larger than any before.
    if (numSamples > dryBuffer.getNumSamples() || numChannels > dryBuffer.getNumChannels())
        dryBuffer.setSize (juce::jmax (numChannels, dryBuffer.getNumChannels()),
                           juce::jmax (numSamples, dryBuffer.getNumSamples()), false, false, true);

    // The cross-fade does not touch the compressor's state, so whether it runs
    // is known before the compressor has run, and both share one pass.
    const auto fading = numSamples > 0 && (bypassed || bypassSmoothed.isSmoothing());
    const auto levels = runCompressor (buffer, numOutputs, fading);
    blockGainReductionDb = levels.maxGainReductionDb;

    // A non-finite sample leaves a non-finite envelope behind, which would stop
    // the compressor for good; start again from silence instead.
    if (! std::isfinite (envelope))
        envelope = 0.0f;

    // The peaks come from the compressor's pass: the input peak is the largest
    // detector value, the output peak is taken as the output is written. For
    // finite audio they equal the buffer's magnitude before and after the block
    // (0 for a buffer flagged as cleared, whose samples are all 0). Samples that
    // are not a number are left out of both, where the magnitude's result would
    // depend on where in the block they fall; infinities count.
    meterLevels.inputPeak.store (levels.inputPeak, std::memory_order_relaxed);
    meterLevels.outputPeak.store (levels.outputPeak, std::memory_order_relaxed);
    meterLevels.gainReductionDb.store (bypassed ? 0.0f : blockGainReductionDb, std::memory_order_relaxed);
}

KnarProcessor::BlockLevels KnarProcessor::runCompressor (juce::AudioBuffer<float>& buffer, int numFaded,
                                                        bool fading) noexcept
{
    constexpr auto maxChunk = CompressorKernel::maxChunk;
    alignas (64) float scratch[maxChunk + CompressorKernel::maxLanes];
    alignas (64) float makeup[maxChunk];
    alignas (64) float mix[maxChunk];
    alignas (64) float fade[maxChunk];

    // Every field the kernel reads is set here (the member is not built afresh
    // for each block: zeroing the whole record costs more than the fields do).
    auto& chunk = kernelChunk;
    chunk.channels = buffer.getArrayOfWritePointers();
    chunk.numChannels = buffer.getNumChannels();
    chunk.numFaded = numFaded;
    chunk.thresholdDb = thresholdDb;
    chunk.ratio = ratioValue;
    chunk.attackCoeff = attackCoeff;
    chunk.releaseCoeff = releaseCoeff;
    chunk.scratch = scratch;
    chunk.envelope = envelope;
    chunk.maxGainReductionDb = 0.0f;
    chunk.inputPeak = 0.0f;
    chunk.outputPeak = 0.0f;

    const auto numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const auto n = juce::jmin (maxChunk, numSamples - start);
        chunk.makeup = makeupSmoothed.rampFor (makeup, n);
        chunk.mix = mixSmoothed.rampFor (mix, n);
        chunk.bypass = fading ? bypassSmoothed.rampFor (fade, n) : CompressorKernel::Ramp {};
        chunk.start = start;
        chunk.numSamples = n;
        kernel (chunk);

        // Each smoother takes exactly the steps whose values the kernel wrote.
        makeupSmoothed.advance (chunk.makeup, n);
        mixSmoothed.advance (chunk.mix, n);

        if (fading)
            bypassSmoothed.advance (chunk.bypass, n);
    }

    envelope = chunk.envelope;
    return { chunk.inputPeak, chunk.outputPeak, chunk.maxGainReductionDb };
}

void KnarProcessor::reportRestoredValues (juce::uint32 parameterMask)
{
    const auto& params = getParameters();

    for (int i = 0; i < params.size() && i < 32; ++i)
        if ((parameterMask & (1u << i)) != 0)
            params[i]->sendValueChangedMessageToListeners (params[i]->getValue());
}

//==============================================================================
int KnarProcessor::getNumPrograms()
{
    return static_cast<int> (Presets::getFactoryPresets().size());
}

int KnarProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

void KnarProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram.store (index);

    const auto& presets = Presets::getFactoryPresets();

    if (static_cast<size_t> (index) >= presets.size())
        return;

    for (const auto& [id, value] : presets[static_cast<size_t> (index)].values)
        if (auto* param = apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
}

const juce::String KnarProcessor::getProgramName (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    return juce::isPositiveAndBelow (index, presets.size()) ? presets[static_cast<size_t> (index)].name
                                                              : juce::String();
}

void KnarProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void KnarProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (! state.isValid())
        return;

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void KnarProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = StateRestore::treeToRestore (apvts, data, static_cast<size_t> (juce::jmax (0, sizeInBytes)));

    if (! state.isValid())
        return;

    // Only a plugin wrapper holds reports for the host between its calls, which
    // a restore can leave stale; without one there is no one to tell.
    if (wrapperType == wrapperType_Undefined)
    {
        apvts.replaceState (state);
        return;
    }

    // The host hears of these changes at the next block; see restoredParametersToReport.
    restoredParametersToReport.fetch_or (StateRestore::replaceAndListChanges (apvts, state), std::memory_order_release);
}
