#include "editor/CapturedLayers.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define BREVAKIN_SSE2 1
#else
 #define BREVAKIN_SSE2 0
#endif

namespace
{
constexpr int minConstantRun = 8;

bool isTransparent (const juce::PixelARGB& p) noexcept
{
    return p.getNativeARGB() == 0;
}
} // namespace

void blendColourOverRgbRun (juce::uint8* firstPixel, int numPixels, juce::PixelARGB colour) noexcept
{
    if (numPixels <= 0 || isTransparent (colour))
        return;

    // One pixel of the colour as the image stores it, to get the byte order right.
    juce::PixelRGB packed;
    packed.setARGB (255, colour.getRed(), colour.getGreen(), colour.getBlue());
    juce::uint8 channel[3];
    static_assert (sizeof (juce::PixelRGB) == 3, "packed RGB pixels expected");
    std::memcpy (channel, &packed, 3);

    const auto keep = (uint32_t) (256 - colour.getAlpha());

#if BREVAKIN_SSE2
    // The colour's bytes repeat every 3 bytes, so every 48 bytes (16 pixels) in 16-byte
    // blocks: three blocks, built from eight-byte words in the three phases of the pattern.
    const uint64_t v = (uint64_t) channel[0] | ((uint64_t) channel[1] << 8) | ((uint64_t) channel[2] << 16);
    const uint64_t phase0 = v | (v << 24) | (v << 48);                     // c0 c1 c2 c0 c1 c2 c0 c1
    const uint64_t phase2 = (phase0 >> 16) | (phase0 << 32);               // c2 c0 c1 c2 c0 c1 c2 c0
    const uint64_t phase1 = (phase0 >> 8) | ((uint64_t) channel[2] << 56); // c1 c2 c0 c1 c2 c0 c1 c2
    const __m128i colours[3] = { _mm_set_epi64x ((long long) phase2, (long long) phase0),
                                 _mm_set_epi64x ((long long) phase0, (long long) phase1),
                                 _mm_set_epi64x ((long long) phase1, (long long) phase2) };
    const __m128i factor = _mm_set1_epi16 ((short) keep);
    const __m128i zero = _mm_setzero_si128();

    auto blendBlock = [&] (juce::uint8* bytes, __m128i c) {
        auto* p = (__m128i*) bytes;
        const __m128i d = _mm_loadu_si128 (p);
        // d x keep fits 16 bits unsigned (255 x 256); the shifted products fit a byte.
        const __m128i lo = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), factor), 8);
        const __m128i hi = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), factor), 8);
        _mm_storeu_si128 (p, _mm_adds_epu8 (_mm_packus_epi16 (lo, hi), c));
    };

    int done = 0;
    for (; done + 16 <= numPixels; done += 16)
    {
        auto* bytes = firstPixel + 3 * done;
        blendBlock (bytes, colours[0]);
        blendBlock (bytes + 16, colours[1]);
        blendBlock (bytes + 32, colours[2]);
    }

    // The last pixels through a copy, whose blocks start with the pattern's first phase.
    if (const int restBytes = 3 * (numPixels - done); restBytes > 0)
    {
        alignas (16) juce::uint8 rest[48] = {};
        std::memcpy (rest, firstPixel + 3 * done, (size_t) restBytes);
        for (int block = 0; 16 * block < restBytes; ++block)
            blendBlock (rest + 16 * block, colours[block]);
        std::memcpy (firstPixel + 3 * done, rest, (size_t) restBytes);
    }
#else
    for (int i = 0; i < 3 * numPixels; ++i)
    {
        const auto value = (uint32_t) channel[i % 3] + (((uint32_t) firstPixel[i] * keep) >> 8);
        firstPixel[i] = (juce::uint8) std::min (value, 255u);
    }
#endif
}

void blendPixelsOverRgbRun (juce::uint8* firstPixel, const juce::PixelARGB* source, int numPixels) noexcept
{
    auto* dest = reinterpret_cast<juce::PixelRGB*> (firstPixel);
    int i = 0;

#if BREVAKIN_SSE2 && ! JUCE_ANDROID && JUCE_LITTLE_ENDIAN
    // Both formats keep blue, green, red in this byte order (the source adds alpha):
    // two pixels at a time in 16-bit lanes, per channel source + (dest x (256 - alpha)
    // >> 8), which the saturating pack clamps to 255 as the renderer does.
    static_assert (sizeof (juce::PixelARGB) == 4 && sizeof (juce::PixelRGB) == 3, "packed pixels expected");
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16 (256);
    for (; i + 2 <= numPixels; i += 2)
    {
        // Assembled in a register: a wider load over bytes just stored would stall.
        const auto* bytes = firstPixel + 3 * i;
        const auto d0 = (uint64_t) bytes[0] | ((uint64_t) bytes[1] << 8) | ((uint64_t) bytes[2] << 16);
        const auto d1 = (uint64_t) bytes[3] | ((uint64_t) bytes[4] << 8) | ((uint64_t) bytes[5] << 16);
        const __m128i d = _mm_unpacklo_epi8 (_mm_cvtsi64_si128 ((long long) (d0 | (d1 << 32))), zero);
        const __m128i s = _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (source + i)), zero);
        const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        const __m128i kept = _mm_srli_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (full, alpha)), 8);
        const auto out = (uint64_t) _mm_cvtsi128_si64 (_mm_packus_epi16 (_mm_add_epi16 (kept, s), zero));
        auto* to = firstPixel + 3 * i;
        to[0] = (juce::uint8) out;
        to[1] = (juce::uint8) (out >> 8);
        to[2] = (juce::uint8) (out >> 16);
        to[3] = (juce::uint8) (out >> 32);
        to[4] = (juce::uint8) (out >> 40);
        to[5] = (juce::uint8) (out >> 48);
    }
#endif

    for (; i < numPixels; ++i)
        dest[i].blend (source[i]);
}

//==============================================================================
namespace
{
constexpr int64_t keptScratchPixels = 1800 * 940; // a window at twice the canvas size

// One transparent image for all captures (message thread only), kept transparent
// between steps and reused: no capture allocates and clears a picture of its own.
// A larger one than needed is as good: steps draw at the same device pixels.
juce::Image& captureScratch()
{
    static juce::Image image;
    return image;
}

void clearRows (juce::Image::BitmapData& data, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memset (data.getLinePointer (y) + area.getX() * data.pixelStride, 0, (size_t) area.getWidth() * (size_t) data.pixelStride);
}
} // namespace

void releaseCaptureScratch()
{
    captureScratch() = juce::Image();
}

void CapturedLayers::begin (int w, int h, juce::Rectangle<int> stepReach)
{
    width = juce::jmax (0, w);
    height = juce::jmax (0, h);
    reach = stepReach.isEmpty() ? juce::Rectangle<int> (0, 0, width, height) : stepReach.getIntersection ({ 0, 0, width, height });
    for (auto& runs : passes)
        runs.clear();
    passes.clear();
    pixels.clear();
    valid = false;
    capturing = ! reach.isEmpty();
    if (! capturing)
        return;

    auto& scratch = captureScratch();
    if (scratch.getWidth() < width || scratch.getHeight() < height)
        scratch = juce::Image (juce::Image::ARGB, juce::jmax (width, scratch.getWidth()), juce::jmax (height, scratch.getHeight()), true,
                               juce::SoftwareImageType());
    passCount.assign ((size_t) reach.getWidth() * (size_t) reach.getHeight(), 0);
}

void CapturedLayers::addRun (int pass, int y, int x, int length, const juce::PixelARGB* source)
{
    // Long stretches of one colour become constant runs; the rest keeps its pixels.
    int start = 0;
    int pending = 0; // start of the pixels not yet stored
    auto flushVarying = [&] (int end) {
        if (end > pending)
        {
            passes[(size_t) pass].push_back ({ y, x + pending, end - pending, (uint32_t) pixels.size(), false });
            pixels.insert (pixels.end(), source + pending, source + end);
        }
    };

    while (start < length)
    {
        int end = start + 1;
        while (end < length && source[end].getNativeARGB() == source[start].getNativeARGB())
            ++end;
        if (end - start >= minConstantRun)
        {
            flushVarying (start);
            passes[(size_t) pass].push_back ({ y, x + start, end - start, (uint32_t) pixels.size(), true });
            pixels.push_back (source[start]);
            pending = end;
        }
        start = end;
    }
    flushVarying (length);
}

void CapturedLayers::capture (juce::Rectangle<int> bounds, const std::function<void (juce::Graphics&)>& drawStep)
{
    if (! capturing)
        return;

    auto& scratch = captureScratch();
    {
        juce::Graphics g (scratch);
        if (! g.reduceClipRegion (reach))
            return;
        drawStep (g);
    }

    const auto area = bounds.getIntersection (reach);
    if (area.isEmpty())
        return;

    juce::Image::BitmapData data (scratch, juce::Image::BitmapData::readWrite);
    jassert (data.pixelStride == (int) sizeof (juce::PixelARGB));
    auto countsOf = [this] (int y) { return passCount.data() + (size_t) (y - reach.getY()) * (size_t) reach.getWidth() - reach.getX(); };

    // The pass: after every pass that already touches one of this step's pixels.
    int pass = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        const auto* counts = countsOf (y);
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! isTransparent (row[x]))
                pass = juce::jmax (pass, (int) counts[x]);
    }
    if (pass >= 255)
    {
        capturing = false; // more overlapping steps than the map counts: give up
        clearRows (data, reach);
        return;
    }
    if ((size_t) pass >= passes.size())
        passes.resize ((size_t) pass + 1);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        auto* counts = countsOf (y);
        for (int x = area.getX(); x < area.getRight();)
        {
            if (isTransparent (row[x]))
            {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < area.getRight() && ! isTransparent (row[end]))
                ++end;
            addRun (pass, y, x, end - x, row + x);
            std::fill (counts + x, counts + end, (uint8_t) (pass + 1));
            x = end;
        }
    }
    clearRows (data, area);
}

void CapturedLayers::end()
{
    if (capturing)
    {
        // Whatever a step drew outside its bounds is still there: the capture is
        // unusable, and the scratch is made transparent again.
        juce::Image::BitmapData data (captureScratch(), juce::Image::BitmapData::readWrite);
        valid = true;
        for (int y = reach.getY(); y < reach.getBottom() && valid; ++y)
        {
            const auto* row = reinterpret_cast<const uint32_t*> (data.getLinePointer (y)) + reach.getX();
            uint32_t any = 0;
            for (int x = 0; x < reach.getWidth(); ++x)
                any |= row[x];
            valid = any == 0;
        }
        if (! valid)
            clearRows (data, reach);
    }

    indexRows();

    // The scratch stays for the next capture unless it is very large (a window at
    // a high pixel scale): then it is made again when needed.
    if (capturing)
    {
        auto& scratch = captureScratch();
        if ((int64_t) scratch.getWidth() * scratch.getHeight() > keptScratchPixels)
            scratch = juce::Image();
    }
    capturing = false;
    std::vector<uint8_t>().swap (passCount);
    if (! valid)
    {
        passes.clear();
        rowStarts.clear();
        pixels.clear();
    }
}

void CapturedLayers::setFromImage (const juce::Image& image, juce::Point<int> origin, int pictureWidth, int pictureHeight)
{
    width = juce::jmax (0, pictureWidth);
    height = juce::jmax (0, pictureHeight);
    capturing = false;
    std::vector<uint8_t>().swap (passCount);
    passes.resize (1); // storage kept from one picture to the next
    passes[0].clear();
    pixels.clear();

    if (image.isValid())
    {
        jassert (image.getFormat() == juce::Image::ARGB);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto area = juce::Rectangle<int> (origin.x, origin.y, image.getWidth(), image.getHeight())
                              .getIntersection ({ 0, 0, width, height });
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y - origin.y));
            for (int x = area.getX(); x < area.getRight();)
            {
                if (isTransparent (row[x - origin.x]))
                {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < area.getRight() && ! isTransparent (row[end - origin.x]))
                    ++end;
                addRun (0, y, x, end - x, row + (x - origin.x));
                x = end;
            }
        }
    }

    valid = true;
    indexRows();
}

void CapturedLayers::indexRows()
{
    // Each pass's runs in row order (a counting sort: the order within a row does not
    // matter, a pass's runs never share a pixel), with the first run of every row.
    rowStarts.resize (passes.size());
    for (size_t pass = 0; pass < passes.size(); ++pass)
    {
        auto& runs = passes[pass];
        auto& starts = rowStarts[pass];
        starts.assign ((size_t) height + 1, 0u);
        for (const auto& run : runs)
            ++starts[(size_t) run.y + 1];
        for (size_t y = 1; y < starts.size(); ++y)
            starts[y] += starts[y - 1];

        sortedRuns.resize (runs.size());
        nextInRow.assign (starts.begin(), starts.end() - 1);
        for (const auto& run : runs)
            sortedRuns[nextInRow[(size_t) run.y]++] = run;
        runs.swap (sortedRuns);
    }
}

void CapturedLayers::applyTo (juce::Image& target, juce::Point<int> origin) const
{
    if (! valid || ! target.isValid())
        return;
    jassert (target.getFormat() == juce::Image::RGB);

    juce::Image::BitmapData data (target, juce::Image::BitmapData::readWrite);
    jassert (data.pixelStride == (int) sizeof (juce::PixelRGB));
    const int firstRow = juce::jmax (0, -origin.y);
    const int endRow = juce::jmin (target.getHeight(), height - origin.y);
    for (int y = firstRow; y < endRow; ++y)
        applyToRow (data.getLinePointer (y), origin.y + y, origin.x, target.getWidth());
}

void CapturedLayers::applyToRow (juce::uint8* row, int y, int firstX, int numPixels) const noexcept
{
    if (! valid || y < 0 || y >= height)
        return;

    auto* pixelsOfRow = reinterpret_cast<juce::PixelRGB*> (row);
    const int end = firstX + numPixels;
    for (size_t pass = 0; pass < passes.size(); ++pass)
    {
        const auto& runs = passes[pass];
        const auto& starts = rowStarts[pass];
        for (auto r = starts[(size_t) y]; r < starts[(size_t) y + 1]; ++r)
        {
            const auto& run = runs[r];
            const int x0 = juce::jmax (run.x, firstX);
            const int x1 = juce::jmin (run.x + run.length, end);
            if (x1 <= x0)
                continue;

            auto* dest = pixelsOfRow + (x0 - firstX);
            if (run.constant)
            {
                blendColourOverRgbRun (reinterpret_cast<juce::uint8*> (dest), x1 - x0, pixels[run.firstPixel]);
            }
            else
            {
                blendPixelsOverRgbRun (reinterpret_cast<juce::uint8*> (dest), pixels.data() + run.firstPixel + (x0 - run.x), x1 - x0);
            }
        }
    }
}
