#pragma once

// Test input: a plug-in state block (the framework's XML block layout: magic,
// length, text, zero byte) around any text, and the text of a block.

#include <juce_core/juce_core.h>

inline juce::MemoryBlock stateBlockFromText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::String textOfStateBlock (const juce::MemoryBlock& block)
{
    if (block.getSize() < 8)
        return {};
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    return juce::String::fromUTF8 (bytes + 8, juce::jlimit (0, (int) block.getSize() - 8, length));
}
