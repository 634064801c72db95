#pragma once

// The resident memory of this process as /proc/self/status gives it, for
// the benchmark's memory figures (Linux only).

#include <fstream>
#include <string>

namespace bench {

// A line of /proc/self/status such as VmRSS or VmHWM, in megabytes.
inline double statusMb(const char *key)
{
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

// Lets VmHWM start again from the current resident size, so a peak can be
// taken for one step alone. False on kernels without the feature.
inline bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return out.good();
}

} // namespace bench
