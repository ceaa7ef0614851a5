#include "export/WavExporter.h"

// Placeholder until the exporter lands.
WavExporter::Result WavExporter::exportFiles (const SweepParameters&, const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&) { return {}; }
juce::File WavExporter::makeOutputFile (const SweepParameters&, const juce::String&) { return {}; }
bool WavExporter::writeWavFile (const juce::File&, const juce::AudioBuffer<float>&, double, SweepParameters::BitDepth) { return false; }
