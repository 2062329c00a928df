# The framework's VST3 wrapper (JUCE 7.0.5) keeps private data (a bypass flag) at
# the end of the state block and reads it before the plug-in sees the block: it
# takes the data's size from the last bytes without checking it against the block
# (a crafted block made it read far outside it), and hands the data to the
# framework's binary tree reader, which trusts every count in it (a property
# count of 2^31 - 1 blocked the host for over a minute; an array or child count of
# that size ran it out of memory or into signed overflow and a null write).
#
# The wrapper is compiled here from a copy whose state restore splits the block
# with the plug-in's own checked reader (cmake/WrapperPrivateData.h) instead. The
# copy is made at configure time from the framework's own file; a framework whose
# file does not hold the expected lines stops the configuration.

# Replaces `original` in the variable named by `source_var`; it must be there once.
function(brevakin_replace_in_wrapper source_var original replacement)
  set(source "${${source_var}}")
  string(FIND "${source}" "${original}" first)
  string(FIND "${source}" "${original}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "The framework's VST3 wrapper is not the one this build guards: check cmake/Vst3WrapperGuard.cmake")
  endif()
  string(REPLACE "${original}" "${replacement}" source "${source}")
  set(${source_var} "${source}" PARENT_SCOPE)
endfunction()

function(brevakin_guard_vst3_wrapper)
  get_target_property(module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
  set(client "${module_path}/juce_audio_plugin_client")
  # (CMake reads the file's CR LF line ends as LF.)
  file(READ "${client}/VST3/juce_VST3_Wrapper.cpp" source)

  brevakin_replace_in_wrapper(source [=[#include <juce_core/system/juce_TargetPlatform.h>
]=] [=[#include "cmake/WrapperPrivateData.h"
#include <juce_core/system/juce_TargetPlatform.h>
]=])

  brevakin_replace_in_wrapper(source [=[    void setJucePrivateStateInformation (const void* data, int sizeInBytes)
    {
        if (pluginInstance->getBypassParameter() == nullptr)
        {
            if (comPluginInstance->getBypassParameter() != nullptr)
            {
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty ("Bypass", var (false))));
            }
        }
    }
]=] [=[    void setJucePrivateStateInformation (bool bypassed)
    {
        if (pluginInstance->getBypassParameter() == nullptr && comPluginInstance->getBypassParameter() != nullptr)
            setBypassed (bypassed);
    }
]=])

  brevakin_replace_in_wrapper(source [=[        auto size = (uint64) sizeAsInt;

        // Check if this data was written with a newer JUCE version
        // and if it has the JUCE private data magic code at the end
        auto jucePrivDataIdentifierSize = std::strlen (kJucePrivateDataIdentifier);

        if ((size_t) size >= jucePrivDataIdentifierSize + sizeof (int64))
        {
            auto buffer = static_cast<const char*> (data);

            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
            {
                // found a JUCE private data section
                uint64 privateDataSize;

                std::memcpy (&privateDataSize,
                             buffer + ((size_t) size - jucePrivDataIdentifierSize - sizeof (uint64)),
                             sizeof (uint64));

                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
            }
        }

        if (size > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (size));
]=] [=[        // A block whose private data is not what this wrapper writes was damaged or
        // made up: it is refused whole, as the plug-in refuses a damaged block of its
        // own, rather than applied in part. Nothing changes.
        const auto split = ::wrapperPrivateData::splitStateBlock (data, (size_t) jmax (0, sizeAsInt));
        if (! split.has_value())
            return;

        if (split->bypass.has_value())
            setJucePrivateStateInformation (*split->bypass);

        if (split->pluginBytes > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (split->pluginBytes));
]=])

  set(out "${CMAKE_BINARY_DIR}/vst3-wrapper")
  file(WRITE "${out}/juce_VST3_Wrapper.cpp.new" "${source}")
  configure_file("${out}/juce_VST3_Wrapper.cpp.new" "${out}/juce_VST3_Wrapper.cpp" COPYONLY)

  # The copy stands in for the module's VST3 source; its relative includes
  # ("../utility/...") resolve through the module's VST3 folder, the plug-in's
  # own header through the source folder.
  get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
  list(FILTER sources EXCLUDE REGEX "juce_audio_plugin_client_VST3\\.cpp")
  list(APPEND sources "${out}/juce_VST3_Wrapper.cpp")
  set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${sources}")
  target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${client}/VST3" "${CMAKE_SOURCE_DIR}")
endfunction()
