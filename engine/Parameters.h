#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/ParameterTable.h"

// The framework side of the parameter table: choice lists, value texts and the layout.

extern const juce::StringArray ratioChoices;
extern const juce::StringArray fmModeChoices;
extern const juce::StringArray filterTypeChoices;
extern const juce::StringArray filterSlopeChoices;
extern const juce::StringArray lfoShapeChoices;
extern const juce::StringArray lfoSyncChoices;
extern const juce::StringArray lfoDestChoices;
extern const juce::StringArray delayTimeChoices;
extern const juce::StringArray qualityChoices;
extern const juce::StringArray seqModeChoices;
extern const juce::StringArray seqRateChoices;
extern const juce::StringArray scaleChoices;
extern const juce::StringArray rootNoteChoices;
extern const juce::StringArray modLaneDestChoices;
extern const juce::StringArray mutateBarsChoices;

// Value-to-text functions (the maximum length argument is ignored).
juce::String percentToText (float v, int maxLength = 0);
juce::String signedPercentToText (float v, int maxLength = 0);
juce::String delayToneToText (float v, int maxLength = 0);
juce::String oscMixToText (float v, int maxLength = 0);
juce::String timeToText (float v, int maxLength = 0);
juce::String frequencyToText (float v, int maxLength = 0);
juce::String twoDecimalsToText (float v, int maxLength = 0);
juce::String semitonesToText (float v, int maxLength = 0);
juce::String centsToText (float v, int maxLength = 0);
juce::String decibelsToText (float v, int maxLength = 0);

// Number formats behind the texts; "." is the decimal point whatever the locale.
juce::String integerText (float v);
juce::String decimalText (double v, int decimals);

juce::NormalisableRange<float> makeSkewedRange (float start, float end, float centre, float interval);
juce::ParameterID makeParameterId (const char* id);
juce::String makeLfoShapeId (int lfoIndex);
juce::String makeLfoSyncId (int lfoIndex);

juce::AudioParameterFloatAttributes makeDecibelAttributes();
juce::AudioParameterFloatAttributes makeCentsAttributes();
juce::AudioParameterFloatAttributes makeSemitoneAttributes();
juce::AudioParameterFloatAttributes makeTwoDecimalAttributes();
juce::AudioParameterFloatAttributes makeFrequencyAttributes();
juce::AudioParameterFloatAttributes makeTimeAttributes();
juce::AudioParameterFloatAttributes makeOscMixAttributes();

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The default of a parameter in plain units, snapped to a legal value.
float defaultPlainValue (const juce::RangedAudioParameter& parameter);

// All 69 ids in host order.
const juce::StringArray& allParameterIds();
