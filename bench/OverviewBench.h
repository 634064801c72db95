#pragma once

#include "ConnectionSettings.h"

#include <ostream>

namespace bench {

// The dam overview on the data set of scripts/gen-overview-data: every pair
// of the catalogue read with the overview's own statements on the blocking
// path, to the first pair, to all pairs and again within the same run (only
// what is new); rows read, peak memory growth; then every row of the same
// sensors read naively with the main window's statement, the time of that, and
// whether the overview's analyses equal those of the whole series. Prints
// its own table to `out`. `runs` timed openings, medians reported.
void runOverviewBench(const data::ConnectionSettings &settings, int runs, std::ostream &out);

} // namespace bench
