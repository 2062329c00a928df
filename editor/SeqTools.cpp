/*
 * Builds the Euclid menu, whose item ids carry hits and rotation, rotates a pattern's steps
 * together with their lane values, and gives each thread its own random generator.
 */
#include "editor/SeqTools.h"

juce::PopupMenu buildEuclidMenu (int length)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("EUCLIDIEN SUR " + juce::String (length) + " PAS");

    const int rotations = juce::jmin (length, 8);
    for (int hits = 1; hits <= length - 1; ++hits)
    {
        juce::PopupMenu sub;
        for (int rotation = 0; rotation < rotations; ++rotation)
            sub.addItem (rotation + 100 * hits + 1,
                         rotation == 0 ? juce::String ("sans decalage") : "decale de " + juce::String (rotation));
        menu.addSubMenu (juce::String (hits) + " coups", sub);
    }
    return menu;
}

void shiftSteps (Pattern& pattern, int length, int direction)
{
    const int n = juce::jlimit (1, maxSteps, length);
    const Pattern copy = pattern;
    for (int i = 0; i < n; ++i)
    {
        // The double modulo keeps a negative remainder in range. With n = 16 and direction +1, i =
        // 0 reads source 15, so the last step wraps to the front.
        const int source = ((i - direction) % n + n) % n;
        pattern.steps[(size_t) i] = copy.steps[(size_t) source];
        pattern.mod[(size_t) i] = copy.mod[(size_t) source];
    }
}

juce::Random& editorRandom()
{
    thread_local juce::Random random;
    return random;
}
