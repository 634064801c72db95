#pragma once

#include <ostream>

namespace bench {

// The difference analysis on seeded synthetic pairs of series: how many steps
// it finds, how many it invents, how well it dates them, and how long one
// analysis takes at 2,000 and 10,000 pairs. Needs no database; prints its own
// table to `out`. `runs` timed analyses per size, medians reported.
void runAnalysisBench(int runs, std::ostream &out);

} // namespace bench
