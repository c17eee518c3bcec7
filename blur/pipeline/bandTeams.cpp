#include "pipeline/bandTeams.h"

#include <array>

namespace quobrel {

namespace {

struct Position {
    int band, column;  // column 0 of band b is the same place as the end of band b - 1
    bool operator==(const Position&) const = default;
};

// Where each thread's share starts on the line of bands, adjusted so that every piece has
// at least the minimum width and no cut falls where teamCutAllowed forbids it.
void shareStarts(const TeamPlanInput& in, Position* starts) {
    const int E = in.rowElements;
    long long total = 0;
    for (int b = 0; b < in.bands; ++b) total += static_cast<long long>(E) * in.bandRows[b];
    for (int t = 0; t <= in.threads; ++t) {
        const long long target = total * t / in.threads;
        Position p{in.bands, 0};
        long long before = 0;
        for (int b = 0; b < in.bands; ++b) {
            const long long weight = static_cast<long long>(E) * in.bandRows[b];
            if (target < before + weight) {
                p = {b, static_cast<int>((target - before) / in.bandRows[b]) / 8 * 8};
                break;
            }
            before += weight;
        }
        if (p.band < in.bands) {
            // At most one multiple of 8 is not allowed: the one before it is.
            if (!teamCutAllowed(p.column, in.resultColumnOffset, in.resultCols)) p.column -= 8;
            if (p.column < minimumTeamPieceColumns) p.column = 0;
            else if (E - p.column < minimumTeamPieceColumns) p = {p.band + 1, 0};
        }
        if (t > 0) {
            const Position& previous = starts[t - 1];
            if (p.band < previous.band || (p.band == previous.band && p.column < previous.column + minimumTeamPieceColumns &&
                                           p.column != 0))
                p = previous;
        }
        starts[t] = p;
    }
    starts[in.threads] = {in.bands, 0};
}

// The pieces of share [from, to).
int piecesOf(const TeamPlanInput& in, Position from, Position to, PlannedPiece* pieces, int room) {
    int count = 0;
    if (from == to) return 0;
    for (int b = from.band; b < in.bands && (b < to.band || (b == to.band && to.column > 0)); ++b) {
        if (count == room) return room + 1;
        PlannedPiece& piece = pieces[count++];
        piece.band = b;
        piece.ringBegin = b == from.band ? from.column : 0;
        piece.ringEnd = b == to.band ? to.column : in.rowElements;
        piece.leftLink = piece.rightLink = -1;
    }
    return count;
}

}  // namespace

bool planBandTeam(const TeamPlanInput& in, int thread, ThreadPieces& out) {
    out.count = 0;
    if (in.threads > maxTeamThreads || in.bands < 1) return false;
    std::array<Position, maxTeamThreads + 1> starts;
    shareStarts(in, starts.data());
    // Every thread's pieces, to check the limit and to find the neighbours' links.
    std::array<int, maxTeamThreads> counts{};
    PlannedPiece scratch[maxTeamPieces];
    for (int t = 0; t < in.threads; ++t) {
        counts[t] = piecesOf(in, starts[t], starts[t + 1], scratch, maxTeamPieces);
        if (counts[t] > maxTeamPieces) return false;
    }
    out.count = piecesOf(in, starts[thread], starts[thread + 1], out.pieces, maxTeamPieces);
    if (out.count == 0) return true;
    // Only the first piece can start inside a band, and only the last end inside one. The
    // piece before the first is the last of the nearest earlier thread with any; the one
    // after the last is the first of the nearest later one.
    PlannedPiece& first = out.pieces[0];
    if (first.ringBegin > 0) {
        int u = thread - 1;
        while (counts[u] == 0) --u;
        first.leftLink = u * maxTeamPieces + counts[u] - 1;
    }
    PlannedPiece& last = out.pieces[out.count - 1];
    if (last.ringEnd < in.rowElements) {
        int v = thread + 1;
        while (counts[v] == 0) ++v;
        last.rightLink = v * maxTeamPieces;
    }
    return true;
}

}  // namespace quobrel
