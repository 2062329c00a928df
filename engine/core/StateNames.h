#pragma once

// The state document's names, spelled once: the element types and attribute keys
// of the state the processor saves and reads, and the preset manager sets.
// "PARAM", "id" and "value" are the names the framework's parameter tree
// (AudioProcessorValueTreeState) gives its parameter children.
namespace stateNames
{
inline constexpr char root[] = "PARAMETERS";       // read in any case
inline constexpr char presetName[] = "presetName"; // attributes of the root
inline constexpr char presetBank[] = "presetBank";
inline constexpr char parameter[] = "PARAM"; // a parameter child of the root
inline constexpr char parameterId[] = "id";
inline constexpr char parameterValue[] = "value";
inline constexpr char pattern[] = "PATTERN"; // the pattern child of the root
inline constexpr char step[] = "STEP";       // a step child of the pattern
} // namespace stateNames
