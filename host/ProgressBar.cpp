/*
 * Draws a one-line progress bar on standard error, redrawn in place with carriage returns, and
 * only when standard error is a terminal, so redirected output gets no bar. The drawn flag lets
 * finish(), which the destructor also calls, blank the line only if a bar was printed.
 */
#include "host/ProgressBar.h"

#include <cstdio>

#if defined (_MSC_VER)
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
    bool stderrIsATerminal()
    {
       #if defined (_MSC_VER)
        return _isatty (_fileno (stderr)) != 0;
       #else
        return isatty (STDERR_FILENO) != 0;
       #endif
    }
}

ProgressBar::ProgressBar()
    : shown (stderrIsATerminal())
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

juce::String ProgressBar::format (double fraction, double speed, int width)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    // A fraction of 0.45 at width 30 rounds 13.5 to 14, giving 14 '#' and 16 '.'.
    const auto filled = juce::roundToInt (fraction * width);

    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled) + "] "
           + juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + "%  "
           + juce::String (juce::roundToInt (speed)).paddedLeft (' ', 5) + "x real time";
}

void ProgressBar::update (double fraction, double speed)
{
    if (! shown)
        return;

    std::fprintf (stderr, "\r%s", format (fraction, speed).toRawUTF8());
    std::fflush (stderr);
    drawn = true;
}

void ProgressBar::finish()
{
    if (shown && drawn)
    {
        // Sixty spaces cover the 55 characters of a default-width line; the second carriage return
        // leaves the cursor at the start of the blank line.
        std::fprintf (stderr, "\r%*s\r", 60, "");
        std::fflush (stderr);
        drawn = false;
    }
}
