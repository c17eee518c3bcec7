#pragma once
// Whether phase 2 takes teams (bandTeams.h) or whole bands, learned from the renders'
// own times.
//
// Which of the two is faster depends on the machine's load more than on the render: a
// team is as fast as its slowest member block by block, whole bands wait for nobody. On
// 4K 8-bit renders at radius 250 (six bands for fifteen threads; radiusCostBench) teams
// ran 1.1 to 1.5 times as fast as whole bands on a quiet machine and 0.68 to 0.77 times
// as fast on a busy one (other guests, or busy loops beside the render), and the hosts
// render frame after frame at the same settings on a machine whose load changes. Both
// write the same floats, bit for bit, so the choice may follow the measured times; no
// render can give different pixels for it.
//
// So each configuration (TeamChoiceKey) keeps the last few times of phase 2 by either
// way, per swept row, and takes the way with the lower median. The first two renders of
// a configuration take the rule's prior (teamsShareTheBands), the next two the other way
// (a way's first run does not count), and the way not taken is run again after
// refreshEvery renders of the configuration, more the further it lags: its old times
// are dropped then, as they tell of a load that may have passed.

namespace quobrel {

// What phase 2's choice depends on beyond the load. Every field is compared.
struct TeamChoiceKey {
    int sums = 0;          // SumPrecision as an int
    int blurredBands = 0;  // bands of all blurred planes
    int threads = 0;
    int ringElements = 0;  // the bands' width
    bool regularHexagon = false;
    bool operator==(const TeamChoiceKey&) const = default;
};

class TeamChoice {
public:
    // The times kept of each way, the renders between re-runs of the way not taken, the
    // configurations kept (the least recently rendered makes way). Tuning knobs; results
    // do not depend on them.
    static constexpr int timesKept = 3;
    static constexpr int refreshEvery = 16;  // for ways about level; more for a lagging one
    static constexpr int refreshEveryMost = 16 * refreshEvery;
    static constexpr int configurationsKept = 16;

    // Whether the next render of `key` takes teams; `prior` where neither way has a time.
    bool teams(const TeamChoiceKey& key, bool prior) const;
    // A render of `key` by teams or whole bands took `secondsPerRow` in phase 2 (ignored
    // for the way's first run in the configuration).
    void record(const TeamChoiceKey& key, bool teams, double secondsPerRow);

private:
    struct Way {
        double times[timesKept] = {};
        int count = 0, next = 0;
        int rendersSince = 0;  // renders of the configuration since this way last ran
        bool warm = false;     // run before in this configuration
        double median() const;
    };
    struct Configuration {
        TeamChoiceKey key;
        Way ways[2];  // whole bands, teams
        long long lastUse = -1;  // -1: free
        // Renders of way `taken` after which the other runs again.
        int refreshAfter(bool taken) const;
    };

    const Configuration* find(const TeamChoiceKey& key) const;

    Configuration configurations_[configurationsKept];
    long long uses_ = 0;
};

}  // namespace quobrel
