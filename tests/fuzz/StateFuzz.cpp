// The host's state block, read as the VST3 wrapper reads it: the wrapper's private
// data split off the end, then the rest through setStateInformation. An input that
// starts with the block's magic number is handed over as it is (so it may end with
// the wrapper's private data); any other input is taken as the XML text and wrapped
// in a well-formed block, so the fuzzer reaches the reader without having to find
// the header first.

#include "FuzzSupport.h"

#include "engine/plugin/PatternTree.h"
#include "cmake/WrapperPrivateData.h"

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
    // A refused split leaves the instance as it was: nothing reaches the processor.
    if (const auto split = wrapperPrivateData::splitStateBlock (block.getData(), block.getSize()))
    {
        FUZZ_CHECK (split->pluginBytes <= block.getSize());
        if (split->pluginBytes > 0)
            p.setStateInformation (block.getData(), (int) split->pluginBytes);
    }

    fuzz::checkIfTaken (p, p.apvts.state != before, true);
    return 0;
}
