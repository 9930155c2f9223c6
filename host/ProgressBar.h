#pragma once

#include <juce_core/juce_core.h>

/** A one-line progress bar on standard error, drawn only when standard error
    is a terminal: "[#########...........]  45%   812x real time". Any thread,
    one object at a time.
*/
class ProgressBar
{
public:
    ProgressBar();
    ~ProgressBar();

    bool isShown() const noexcept { return shown; }

    /** `fraction` 0..1; `speed` as a multiple of real time. */
    void update (double fraction, double speed);

    /** Clears the line. */
    void finish();

    static juce::String format (double fraction, double speed, int width = 30);

private:
    bool shown = false, drawn = false;

    JUCE_DECLARE_NON_COPYABLE (ProgressBar)
};
