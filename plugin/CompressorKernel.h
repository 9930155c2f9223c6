#pragma once

/** The per-sample work of the compressor, one chunk of at most maxChunk sample
    frames at a time.

    The detector runs in SIMD lanes; the envelope is a serial recursion and runs
    one frame after the other, with nothing but its own arithmetic on the chain;
    level, knee, gain, make-up, mix and the bypass cross-fade run in SIMD lanes,
    a few vectors of frames behind the envelope, so that the CPU overlaps the
    two. Chunks shorter than one vector run frame by frame with the same
    arithmetic, so the results do not depend on how a host splits its blocks.
    The results are as close to the exact (double-precision) values of the
    one-frame-at-a-time definition as that definition's own float arithmetic
    is: the envelope's association differs from the definition's, the
    logarithm and exponential are polynomial approximations (below the knee the
    gain is exactly 1), and the gain, make-up and mix are multiplied together
    before the sample. The make-up, mix and bypass ramps are written by the
    kernel itself, beside the envelope: the same values, bit for bit, as the
    framework's smoother gives step by step (LinearSmoother).

    A chunk of digital silence, with the envelope at rest, no ramp moving and
    no cross-fade, is left as it is without the per-frame work: the full path
    would write back the same zeros and state.

    Two builds of the same code exist: a plain one (SSE2 on x86-64, the
    compiler's baseline elsewhere) and, on x86-64, an AVX2 one with FMA that is
    chosen only when the CPU and the OS support both.

    Audio thread: the kernels allocate nothing, lock nothing and call nothing.
*/
struct CompressorKernel
{
    static constexpr int maxChunk = 256;  // frames per call
    static constexpr int maxLanes = 16;   // padding the scratch space needs beyond maxChunk (frames)

    /** A linear ramp that the kernel writes out, one value per frame, beside
        the envelope's recursion (a ramp is a serial chain of additions too):
        frames [0, adding) take value + step, each from the one before; the rest
        take target. */
    struct Ramp
    {
        float* values = nullptr;             // out: one value per frame of the chunk
        float value = 0.0f;                  // in: the value before the chunk; out: the last one added
        float step = 0.0f;
        float target = 0.0f;
        int adding = 0;                      // 0 to numSamples

        /** The value for `adding`: of the next numSamples frames of a ramp with
            stepsLeft steps to go (0 when it is on its target), those that add
            the step. The framework's smoother adds it on each of a ramp's steps
            but the last, which lands on the target. */
        static constexpr int framesAdding (int stepsLeft, int numSamples) noexcept
        {
            return stepsLeft > numSamples ? numSamples : (stepsLeft > 0 ? stepsLeft - 1 : 0);
        }

        /** Once the kernel has written numSamples frames: the last one's value. */
        constexpr float lastValue (int numSamples) const noexcept { return adding < numSamples ? target : value; }
    };

    /** Everything one call reads and writes. */
    struct Chunk
    {
        float* const* channels = nullptr;    // numChannels channel pointers of the block, processed in place
        int numChannels = 0;
        int numFaded = 0;                    // leading channels that get the bypass cross-fade
        int start = 0;                       // first frame of this chunk within the channels
        int numSamples = 0;                  // 1 to maxChunk

        float thresholdDb = 0.0f;            // dB
        float ratio = 1.0f;                  // >= 1, or not a number
        float attackCoeff = 0.0f;            // one-pole coefficients
        float releaseCoeff = 0.0f;

        // The per-frame values, which the kernel writes itself from the ramps:
        Ramp makeup;                         // linear make-up gain
        Ramp mix;                            // wet proportion 0..1
        Ramp bypass;                         // cross-fade position (0 processed .. 1 dry, the dry
                                             // signal being the input); values nullptr: no fade

        float* scratch = nullptr;            // maxChunk + maxLanes floats

        float envelope = 0.0f;               // in: before the chunk; out: after it (linear)
        float maxGainReductionDb = 0.0f;     // in/out: running maximum, dB >= 0
        float inputPeak = 0.0f;              // in/out: running maximum of the detector (linear)
        float outputPeak = 0.0f;             // in/out: running maximum of |output| (linear)
                                             // Samples that are not a number count in neither peak.
    };

    using Function = void (*) (Chunk&) noexcept;

    /** The portable kernel. */
    static Function plain() noexcept;

    /** The widest kernel this CPU runs; plain() where there is no wider one. */
    static Function widest() noexcept;
};
