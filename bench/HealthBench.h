#pragma once

#include <ostream>

namespace bench {

// The automatic sensor's own health on seeded synthetic hourly series of 15
// years with the usual traps (the dam's season and creep, stray readings,
// gaps, a daily cycle, rounded and quiet sensors): held jumps, stuck
// stretches, noise rises and gains found, how soon and how well dated, and
// how many are invented on sound series. Needs no database; prints a table
// of each target and its verdict to `out`.
void runHealthBench(std::ostream &out);

} // namespace bench
