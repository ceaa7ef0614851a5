#include "engine/SweepGenerator.h"

// Placeholder until the engine lands.
SweepGenerator::Result SweepGenerator::generate (const SweepParameters&) { return {}; }
void SweepGenerator::applyFades (const SweepParameters&, juce::AudioBuffer<float>&, int, int) {}
