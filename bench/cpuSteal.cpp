/*
 * Turns two readings of the kernel's cumulative processor counters into the share of time lost to
 * steal.
 */
#include "cpuSteal.h"

#include <fstream>
#include <string>

namespace quobrel::bench {

CpuTicks readCpuTicks() {
    CpuTicks ticks;
    std::ifstream stat("/proc/stat");
    std::string cpu;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    // Idle and iowait are parsed only to reach the later columns; a failed read leaves known
    // false.
    if (stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal && cpu == "cpu") {
        ticks.busy = user + nice + system + irq + softirq;
        ticks.steal = steal;
        ticks.known = true;
    }
    return ticks;
}

double stealShare(const CpuTicks& before, const CpuTicks& after) {
    if (!before.known || !after.known) return -1;
    const long long busy = after.busy - before.busy;
    const long long steal = after.steal - before.steal;
    // Busy up 300 and steal up 100 gives 0.25.
    return busy + steal > 0 ? static_cast<double>(steal) / static_cast<double>(busy + steal) : 0.0;
}

}  // namespace quobrel::bench
