/*
 * Renders knar's two pictures into fixed-size RGB images and saves them as PNG. drawRender carves
 * a 1200x640 canvas into a title band, a waveform panel, a gain-reduction strip and a time axis by
 * slicing rectangles off its edges. It then paints per-column min/max and reduction values from a
 * SignalAnalysis. drawTransferCurve maps dB to pixels on a fixed -60..0 input axis, with an output
 * axis that stretches upward to fit the data. writePng saves either image through a temporary
 * file.
 */
#include "host/Plot.h"

namespace
{
    // The palette both drawings share, as opaque ARGB values.
    const juce::Colour background (0xff15171c), panel (0xff1d2027), grid (0xff2c313b), text (0xffc9ced8),
                       dimText (0xff838b99), inputColour (0xff5c6675), inputEdgeColour (0xffb8c2d2),
                       outputColour (0xff42c6b4),
                       reductionColour (0xffff7a45), idealColour (0xffe8e2c8);

    // JUCE 8 builds fonts from FontOptions; the other branch keeps the older constructor for
    // earlier JUCE versions.
    juce::Font font (float height, bool bold = false)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
       #else
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
       #endif
    }

    void drawTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, const juce::String& subtitle)
    {
        g.setColour (text);
        g.setFont (font (20.0f, true));
        // The title takes the top 26 px of the 48-px band, and the subtitle fills the remaining
        // 22.
        g.drawText (title, area.removeFromTop (26), juce::Justification::centredLeft);
        g.setColour (dimText);
        g.setFont (font (14.0f));
        g.drawText (subtitle, area, juce::Justification::centredLeft);
    }

    juce::String formatTime (double seconds)
    {
        // One decimal below ten seconds and none above, so labels read "2.5 s" and "12 s".
        return juce::String (seconds, seconds < 10.0 ? 1 : 0) + " s";
    }
}

juce::Image Plot::drawRender (const SignalAnalysis& analysis, const juce::String& title)
{
    constexpr int width = 1200, height = 640;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    auto area = juce::Rectangle<int> (0, 0, width, height).reduced (24, 16);
    const auto seconds = static_cast<double> (analysis.getFramesSeen()) / analysis.getSampleRate();

    drawTitle (g, area.removeFromTop (48), title,
               "input peak " + juce::String (juce::Decibels::gainToDecibels (analysis.getInputPeak()), 1)
                   + " dBFS, output peak " + juce::String (juce::Decibels::gainToDecibels (analysis.getOutputPeak()), 1)
                   + " dBFS, largest gain reduction " + juce::String (analysis.getMaxGainReductionDb(), 1) + " dB (estimated)");
    area.removeFromTop (8);

    // Slices are taken from the bottom up: 22 px of time axis, a 150-px reduction strip, a 12-px
    // gap, and the rest for waveforms. Both panels lose 56 px on the left for labels, so their
    // columns share x positions and the time ticks line up under both.
    auto timeAxis = area.removeFromBottom (22);
    auto grArea = area.removeFromBottom (150).withTrimmedLeft (56);
    area.removeFromBottom (12);
    auto waveArea = area.withTrimmedLeft (56);

    const auto& columns = analysis.getColumns();
    const auto numColumns = static_cast<int> (columns.size());
    // Waveforms: input behind, output in front, both as min/max per column.
    g.setColour (panel);
    g.fillRect (waveArea);
    g.setColour (grid);
    const auto midY = static_cast<float> (waveArea.getCentreY());
    g.drawHorizontalLine (juce::roundToInt (midY), static_cast<float> (waveArea.getX()), static_cast<float> (waveArea.getRight()));

    // A 4-px margin keeps full-scale samples of +1 and -1 inside the panel.
    const auto halfHeight = static_cast<float> (waveArea.getHeight()) * 0.5f - 4.0f;
    // Spreads the columns evenly over a rectangle's width, and i == numColumns gives the right
    // edge; with the 1096-px waveform panel and 548 columns, each column is 2 px wide.
    const auto xFor = [&] (const juce::Rectangle<int>& r, int i)
    {
        return static_cast<float> (r.getX()) + static_cast<float> (r.getWidth()) * static_cast<float> (i) / static_cast<float> (numColumns);
    };

    // The input is painted in pass 0 and the output over it in pass 1.
    for (int pass = 0; pass < 2; ++pass)
    {
        g.setColour (pass == 0 ? inputColour : outputColour);

        for (int i = 0; i < numColumns; ++i)
        {
            const auto& c = columns[static_cast<size_t> (i)];
            const auto lo = pass == 0 ? c.inMin : c.outMin;
            const auto hi = pass == 0 ? c.inMax : c.outMax;
            const auto x = xFor (waveArea, i);
            // Width and height are held to at least 1 px, so sub-pixel columns and flat, silent
            // columns still show.
            const auto w = juce::jmax (1.0f, xFor (waveArea, i + 1) - x);
            // Screen y grows downward, so positive samples are subtracted from midY; clamping to
            // ±1 keeps clipped samples inside the panel.
            const auto top = midY - juce::jlimit (-1.0f, 1.0f, hi) * halfHeight;
            const auto bottom = midY - juce::jlimit (-1.0f, 1.0f, lo) * halfHeight;
            g.fillRect (x, top, w, juce::jmax (1.0f, bottom - top));
        }
    }

    // The input's outline over the output, so that the input stays visible
    // where the output covers it (a compressor's output mostly does).
    juce::Path upper, lower;

    for (int i = 0; i < numColumns; ++i)
    {
        const auto& c = columns[static_cast<size_t> (i)];
        // Outline points sit at column centres, not at their left edges.
        const auto x = (xFor (waveArea, i) + xFor (waveArea, i + 1)) * 0.5f;
        const auto top = midY - juce::jlimit (-1.0f, 1.0f, c.inMax) * halfHeight;
        const auto bottom = midY - juce::jlimit (-1.0f, 1.0f, c.inMin) * halfHeight;

        if (i == 0)
        {
            upper.startNewSubPath (x, top);
            lower.startNewSubPath (x, bottom);
        }
        else
        {
            upper.lineTo (x, top);
            lower.lineTo (x, bottom);
        }
    }

    g.setColour (inputEdgeColour.withAlpha (0.85f));
    g.strokePath (upper, juce::PathStrokeType (1.2f));
    g.strokePath (lower, juce::PathStrokeType (1.2f));

    g.setFont (font (13.0f));
    g.setColour (dimText);
    g.drawText ("+1", waveArea.getX() - 54, waveArea.getY(), 48, 16, juce::Justification::centredRight);
    g.drawText ("0", waveArea.getX() - 54, juce::roundToInt (midY) - 8, 48, 16, juce::Justification::centredRight);
    g.drawText ("-1", waveArea.getX() - 54, waveArea.getBottom() - 16, 48, 16, juce::Justification::centredRight);

    g.setColour (inputEdgeColour);
    g.drawText ("input", waveArea.getRight() - 150, waveArea.getY() + 4, 60, 18, juce::Justification::centredRight);
    g.setColour (outputColour);
    g.drawText ("output", waveArea.getRight() - 80, waveArea.getY() + 4, 70, 18, juce::Justification::centredRight);

    // Gain reduction, drawn downwards from 0 dB.
    g.setColour (panel);
    g.fillRect (grArea);

    // The scale doubles from 6 dB until it covers the largest reduction, stopping at 96. A 20 dB
    // maximum goes 6, 12, 24, so the bottom label reads -24 dB.
    float grScale = 6.0f;

    while (grScale < analysis.getMaxGainReductionDb() && grScale < 96.0f)
        grScale *= 2.0f;

    g.setColour (grid);

    // Three grid lines at the quarter heights of the strip.
    for (int k = 1; k < 4; ++k)
        g.drawHorizontalLine (grArea.getY() + grArea.getHeight() * k / 4, static_cast<float> (grArea.getX()),
                              static_cast<float> (grArea.getRight()));

    juce::Path grPath;
    // The path starts and ends on the 0 dB top edge, so closing it fills the region between the
    // reduction curve and 0 dB.
    grPath.startNewSubPath (static_cast<float> (grArea.getX()), static_cast<float> (grArea.getY()));

    for (int i = 0; i < numColumns; ++i)
    {
        // Each column's reduction becomes a fraction of the scale, capped at 1 so that larger
        // values sit on the bottom edge.
        const auto y = static_cast<float> (grArea.getY())
                       + static_cast<float> (grArea.getHeight()) * juce::jmin (1.0f, columns[static_cast<size_t> (i)].gainReductionDb / grScale);
        grPath.lineTo (xFor (grArea, i) + 0.5f * (xFor (grArea, i + 1) - xFor (grArea, i)), y);
    }

    grPath.lineTo (static_cast<float> (grArea.getRight()), static_cast<float> (grArea.getY()));
    grPath.closeSubPath();
    g.setColour (reductionColour.withAlpha (0.35f));
    g.fillPath (grPath);
    g.setColour (reductionColour);
    g.strokePath (grPath, juce::PathStrokeType (1.5f));

    g.setColour (dimText);
    g.drawText ("0 dB", grArea.getX() - 54, grArea.getY(), 48, 16, juce::Justification::centredRight);
    g.drawText ("-" + juce::String (grScale, 0) + " dB", grArea.getX() - 54, grArea.getBottom() - 16, 48, 16,
                juce::Justification::centredRight);
    g.setColour (reductionColour);
    g.drawText ("gain reduction (host estimate, 10 ms windows)", grArea.getRight() - 400, grArea.getBottom() - 20, 392, 18,
                juce::Justification::centredRight);

    // Time axis.
    g.setColour (dimText);
    const auto ticks = 8;

    // Draws nine labels at eighths of the duration; 20 s gives 0.0 s, 2.5 s, 5.0 s, 7.5 s, 10 s
    // and so on.
    for (int k = 0; k <= ticks; ++k)
    {
        const auto x = grArea.getX() + grArea.getWidth() * k / ticks;
        const auto label = formatTime (seconds * k / ticks);
        const auto justification = k == 0 ? juce::Justification::centredLeft
                                  : k == ticks ? juce::Justification::centredRight : juce::Justification::centred;
        // The 80-px label box starts at the first tick, ends at the last one and is centred on the
        // others, so the outer labels stay inside the panel's span.
        const auto left = k == 0 ? x : k == ticks ? x - 80 : x - 40;
        g.drawText (label, left, timeAxis.getY() + 2, 80, 18, justification);
    }

    return image;
}

juce::Image Plot::drawTransferCurve (const std::vector<TransferCurve::Point>& points,
                                     const TransferCurve::Settings& settings, const juce::String& title)
{
    constexpr int width = 720, height = 720;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    auto area = juce::Rectangle<int> (0, 0, width, height).reduced (24, 16);
    drawTitle (g, area.removeFromTop (48), title, settings.describe());
    area.removeFromTop (12);

    // The input axis is fixed at -60..0 dBFS; the output axis starts at -60 and its top rises to
    // fit the highest measured or ideal value, including the ideal output at 0 dB input.
    const float xMin = -60.0f, xMax = 0.0f, yMin = -60.0f;
    float yMax = 0.0f;

    for (const auto& p : points)
        yMax = juce::jmax (yMax, p.measuredDb, p.idealDb);

    yMax = juce::jmax (yMax, TransferCurve::idealOutputDb (xMax, settings));

    // Rounded up to a multiple of 6 so the 6-dB grid ends on the top edge: 4.2 gives 6, while 0
    // stays 0.
    yMax = 6.0f * std::ceil (yMax / 6.0f);

    auto plotArea = area.withTrimmedLeft (52).withTrimmedBottom (40);
    g.setColour (panel);
    g.fillRect (plotArea);

    const auto toX = [&] (float db) { return static_cast<float> (plotArea.getX()) + (db - xMin) / (xMax - xMin) * static_cast<float> (plotArea.getWidth()); };
    // toY clamps into the output range, so measured points below -60 dB sit on the bottom edge;
    // toX does no clamping.
    const auto toY = [&] (float db) { return static_cast<float> (plotArea.getBottom()) - (juce::jlimit (yMin, yMax, db) - yMin) / (yMax - yMin) * static_cast<float> (plotArea.getHeight()); };

    g.setFont (font (13.0f));

    // The 0.1 tolerance makes sure the 0 dB line is drawn despite float stepping, giving eleven
    // lines from -60 to 0.
    for (float db = xMin; db <= xMax + 0.1f; db += 6.0f)
    {
        g.setColour (grid);
        g.drawVerticalLine (juce::roundToInt (toX (db)), static_cast<float> (plotArea.getY()), static_cast<float> (plotArea.getBottom()));
        g.setColour (dimText);
        g.drawText (juce::String (db, 0), juce::roundToInt (toX (db)) - 20, plotArea.getBottom() + 4, 40, 16, juce::Justification::centred);
    }

    for (float db = yMin; db <= yMax + 0.1f; db += 6.0f)
    {
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (toY (db)), static_cast<float> (plotArea.getX()), static_cast<float> (plotArea.getRight()));
        g.setColour (dimText);
        g.drawText (juce::String (db, 0), plotArea.getX() - 50, juce::roundToInt (toY (db)) - 8, 44, 16, juce::Justification::centredRight);
    }

    g.setColour (dimText);
    g.drawText ("input level (dBFS)", plotArea.getX(), plotArea.getBottom() + 20, plotArea.getWidth(), 18, juce::Justification::centred);

    // Unity line.
    g.setColour (grid.brighter (0.4f));
    g.drawLine (toX (xMin), toY (xMin), toX (xMax), toY (xMax), 1.0f);

    juce::Path ideal, measured;

    // The ideal curve is sampled every 0.25 dB, which gives 241 points across the 60-dB span.
    for (float db = xMin; db <= xMax + 0.01f; db += 0.25f)
    {
        if (ideal.isEmpty())
            ideal.startNewSubPath (toX (db), toY (TransferCurve::idealOutputDb (db, settings)));
        else
            ideal.lineTo (toX (db), toY (TransferCurve::idealOutputDb (db, settings)));
    }

    // Measured points are joined in the order given, so the line follows that order, not the input
    // level.
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            measured.startNewSubPath (toX (points[i].inputDb), toY (points[i].measuredDb));
        else
            measured.lineTo (toX (points[i].inputDb), toY (points[i].measuredDb));
    }

    g.setColour (idealColour);
    g.strokePath (ideal, juce::PathStrokeType (1.5f));

    g.setColour (outputColour);
    g.strokePath (measured, juce::PathStrokeType (2.5f));

    for (const auto& p : points)
        g.fillEllipse (toX (p.inputDb) - 3.0f, toY (p.measuredDb) - 3.0f, 6.0f, 6.0f);

    g.setFont (font (14.0f));
    g.setColour (outputColour);
    g.drawText ("measured through the VST3 binary", plotArea.getX() + 12, plotArea.getY() + 10, 320, 18, juce::Justification::centredLeft);
    g.setColour (idealColour);
    g.drawText ("ideal 6 dB soft-knee curve", plotArea.getX() + 12, plotArea.getY() + 30, 320, 18, juce::Justification::centredLeft);
    g.setColour (dimText);
    g.drawText ("output (dBFS)", plotArea.getX() + 12, plotArea.getY() + 50, 320, 18, juce::Justification::centredLeft);

    return image;
}

juce::Result Plot::writePng (const juce::Image& image, const juce::File& file)
{
    // The parent folder is checked first so that its absence gets its own message.
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": no such directory");

    // The temporary file sits hidden beside the target; every failure below returns before the
    // swap, so an existing file is left untouched.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

    {
        // The scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream out (temp.getFile());
        juce::PNGImageFormat png;

        if (out.failedToOpen() || ! png.writeImageToStream (image, out))
            return juce::Result::fail ("cannot write " + file.getFullPathName());

        // Flushing before reading the status catches write errors that only appear once buffered
        // data reaches the file.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + out.getStatus().getErrorMessage());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    return juce::Result::ok();
}
