/*
 * Records the squeeze schedule as a table indexed by output row, since the blends arrive in
 * increasing order.
 */
#include "resampling/resamplingTables.h"
#include "resampling/squeezeSchedule.h"

namespace quobrel {

void fillSqueezeTable(SqueezeTable& table, int rows) {
    table.clear();
    runSqueezeSchedule(rows, [&](int, int p0, int p1, int p2, float w, float m, float l) {
        table.push_back({p0, p1, p2, w, m, l});
    });
}

}  // namespace quobrel
