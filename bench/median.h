#pragma once
// The median of a run's times, shared by the benchmarks that repeat a measurement.
#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace bench
