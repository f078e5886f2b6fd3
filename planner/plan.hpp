#pragma once
// The planner: satellite positions at each epoch, once for every receiver, then for each
// receiver the satellites in view, their DOP and the summary over the span.
//
// Its contracts: a receiver's numbers are the same bits whatever the lane width (2, 4, 8 or
// the processor's best), whichever block of receivers it is in and wherever in it, and
// whatever the number of threads; satellites are culled only where they are certainly below
// every lane's limit.
#include "planner/domain.hpp"    // Site, Horizon, EpochSpan, Visibility, the report's columns
#include "planner/geometry.hpp"  // Receiver, Look, Dop and the normal matrix
#include "planner/lanes.hpp"     // evaluate(): one receiver or a block at an epoch
#include "planner/sky.hpp"       // SatSample, satellites_at, Sky
#include "planner/summary.hpp"   // Thresholds, Summary, WindowFinder
