#pragma once
// The machine's free capacity while a benchmark runs: cores less the load average of the last
// minute (0 when busier than its cores), so a ratio can be read against how busy the machine was.
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace bench {

inline std::string freeCapacity() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    const unsigned cores = std::thread::hardware_concurrency();
    const double idle = cores > load ? cores - load : 0;
    char text[96];
    std::snprintf(text, sizeof text, "free capacity: %.1f of %u cores idle (load %.2f)", idle, cores, load);
    return text;
}

}  // namespace bench
