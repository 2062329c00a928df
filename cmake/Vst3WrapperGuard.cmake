# The framework's VST3 wrapper (JUCE 7.0.5) reads the size of its private data
# from the last bytes of a state block without checking it against the block:
# a crafted block makes it read far outside the block, before the plug-in sees
# any of it. The wrapper is compiled here from a copy with that size checked,
# and with the private data (a bypass flag, some 40 bytes) held to 4 KiB so that
# the framework's recursive reader of it stays shallow. The copy is made at
# configure time from the framework's own file; a framework whose file does not
# hold the expected lines stops the configuration.

function(brevakin_guard_vst3_wrapper)
  get_target_property(module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
  set(client "${module_path}/juce_audio_plugin_client")
  file(READ "${client}/VST3/juce_VST3_Wrapper.cpp" source)

  set(unchecked [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=])
  set(checked [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Checked: the private data, its size and the zero before it lie inside the block.
                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64)
                    || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64)
                    || privateDataSize > 4096)
                    return;

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=])

  string(FIND "${source}" "${unchecked}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The framework's VST3 wrapper is not the one this build guards: check cmake/Vst3WrapperGuard.cmake")
  endif()
  string(REPLACE "${unchecked}" "${checked}" source "${source}")

  set(out "${CMAKE_BINARY_DIR}/vst3-wrapper")
  file(WRITE "${out}/juce_VST3_Wrapper.cpp.new" "${source}")
  configure_file("${out}/juce_VST3_Wrapper.cpp.new" "${out}/juce_VST3_Wrapper.cpp" COPYONLY)

  # The copy stands in for the module's VST3 source; its relative includes
  # ("../utility/...") resolve through the module's VST3 folder.
  get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
  list(FILTER sources EXCLUDE REGEX "juce_audio_plugin_client_VST3\\.cpp")
  list(APPEND sources "${out}/juce_VST3_Wrapper.cpp")
  set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${sources}")
  target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${client}/VST3")
endfunction()
