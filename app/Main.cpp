/*
 * Generates the program's entry point, which creates and runs a TarnwellApplication.
 */
#include "app/TarnwellApplication.h"

START_JUCE_APPLICATION (TarnwellApplication)
