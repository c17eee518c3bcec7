#pragma once
// How much of the processor time a run asked for the hypervisor gave to others ("steal"
// in /proc/stat), so that figures from a shared virtual machine can be judged: a run with
// much steal measures the neighbours as much as the code.

namespace quobrel::bench {

struct CpuTicks {
    long long busy = 0;   // user, nice, system, irq, softirq
    long long steal = 0;
    bool known = false;   // false where /proc/stat cannot be read
};

CpuTicks readCpuTicks();

// Steal over busy plus steal between two readings, in [0, 1]; negative when unknown.
double stealShare(const CpuTicks& before, const CpuTicks& after);

}  // namespace quobrel::bench
