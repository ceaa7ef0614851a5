#pragma once

#include "engine/SweepParameters.h"

#include <functional>

namespace SweepTestSupport
{
/** One change to the default settings: a row of a table of cases. */
using Change = std::function<void (SweepParameters&)>;

/** The default settings with one change applied. */
inline SweepParameters make (const Change& change)
{
    SweepParameters p;
    change (p);
    return p;
}
} // namespace SweepTestSupport
