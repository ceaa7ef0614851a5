#include "engine/SweepParameters.h"

#include <gtest/gtest.h>

// Placeholder until the engine tests land.
TEST (SweepParameters, DefaultsAreValid) { EXPECT_TRUE (SweepParameters {}.isValid()); }
