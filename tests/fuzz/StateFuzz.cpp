// The host's state block, read through setStateInformation. An input that starts
// with the block's magic number is handed over as it is; any other input is taken
// as the XML text and wrapped in a well-formed block, so the fuzzer reaches the
// reader without having to find the header first.

#include "FuzzSupport.h"

#include "engine/PatternTree.h"

#include <climits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::initialiseFramework();
    if (size > (size_t) INT_MAX - 16)
        return 0;

    juce::MemoryBlock block;
    if (size >= 4 && juce::ByteOrder::littleEndianInt (data) == 0x21324356)
        block.append (data, size);
    else
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) size);
        out.write (data, size);
        out.writeByte (0);
    }

    BrevakinAudioProcessor p;
    const auto before = p.apvts.state;
    p.setStateInformation (block.getData(), (int) block.getSize());

    // A refused block leaves the tree as a new instance has it, whose round trip
    // the first inputs check; the costly check runs for the blocks taken.
    const bool taken = p.apvts.state != before;
    static bool checkedOnce = false;
    if (taken || ! checkedOnce)
    {
        checkedOnce = true;
        fuzz::checkLiveState (p);
        fuzz::checkReadPattern (p.patternStore.copyEditPattern());
        fuzz::checkStateRoundTrip (p);
    }
    return 0;
}
