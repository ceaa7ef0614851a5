#include "engine/SweepParameters.h"

// Placeholder until the engine lands.
juce::StringArray SweepParameters::validate() const { return {}; }
bool SweepParameters::isValid() const { return validate().isEmpty(); }
