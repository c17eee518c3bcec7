#include "pipeline/teamChoice.h"

#include <algorithm>
#include <iterator>

namespace quobrel {

double TeamChoice::Way::median() const {
    // By insertion: a few values.
    double sorted[timesKept];
    const int n = std::clamp(count, 1, timesKept);
    for (int i = 0; i < n; ++i) {
        int j = i;
        for (; j > 0 && sorted[j - 1] > times[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = times[i];
    }
    return n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
}

const TeamChoice::Configuration* TeamChoice::find(const TeamChoiceKey& key) const {
    for (const Configuration& c : configurations_) {
        if (c.lastUse >= 0 && c.key == key) return &c;
    }
    return nullptr;
}

bool TeamChoice::teams(const TeamChoiceKey& key, bool prior) const {
    const Configuration* c = find(key);
    if (!c) return prior;
    const Way& first = c->ways[prior];
    const Way& second = c->ways[!prior];
    if (first.count == 0) return prior;
    if (second.count == 0) return !prior;
    const bool faster = c->ways[1].median() < c->ways[0].median();
    return c->ways[!faster].rendersSince >= c->refreshAfter(faster) ? !faster : faster;
}

// Every render of the way not taken costs what it lags by, and the further it lags the
// less likely a change of load turns it faster: so it waits the square of its lag times
// refreshEvery renders (a way twice as slow, 4 x 16: a sixty-fourth of the renders at
// twice the time, 1.6% on average), at most refreshEveryMost.
int TeamChoice::Configuration::refreshAfter(bool taken) const {
    const double takenTime = ways[taken].median();
    const double lag = takenTime > 0 ? ways[!taken].median() / takenTime : 1.0;
    return static_cast<int>(std::clamp(refreshEvery * lag * lag, double{refreshEvery}, double{refreshEveryMost}));
}

void TeamChoice::record(const TeamChoiceKey& key, bool teams, double secondsPerRow) {
    Configuration* c = const_cast<Configuration*>(find(key));
    if (!c) {
        c = std::min_element(std::begin(configurations_), std::end(configurations_),
                             [](const Configuration& a, const Configuration& b) { return a.lastUse < b.lastUse; });
        *c = Configuration{};
        c->key = key;
    }
    c->lastUse = uses_++;
    Way& ran = c->ways[teams];
    ++c->ways[!teams].rendersSince;
    const bool stale = ran.rendersSince >= c->refreshAfter(!teams);
    ran.rendersSince = 0;
    // A way's first run in a configuration writes much of its memory for the first time
    // (fresh pages, the teams' ring rows): on 4K renders at radius 250 it took 1.2 to 1.3
    // times as long as the runs after it, enough to hide what a way gains.
    if (!ran.warm) {
        ran.warm = true;
        return;
    }
    if (stale) ran.count = ran.next = 0;
    ran.times[ran.next] = secondsPerRow;
    ran.next = (ran.next + 1) % timesKept;
    ran.count = std::min(ran.count + 1, timesKept);
}

}  // namespace quobrel
