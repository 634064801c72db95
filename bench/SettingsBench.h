#pragma once

#include <ostream>

namespace bench {

// The settings reader and the CA file check on the largest files they take,
// in the shapes that cost them most (many short lines, one long line, quotes,
// BEGIN lines without an END): time and peak memory at the size limit, and
// the time at a quarter of it, to show how the time grows with the file.
// Needs no database; prints its own table to `out`. `runs` timed reads per
// file, medians reported.
void runSettingsBench(int runs, std::ostream &out);

} // namespace bench
