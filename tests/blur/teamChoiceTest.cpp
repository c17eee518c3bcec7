// The choice between teams and whole bands from the renders' own times: the prior first,
// then the other way, each way's first run not counted, then the lower median of each
// way's last times; the way not taken runs again after more renders the more it lags,
// its stale times dropped; configurations apart.
#include <gtest/gtest.h>

#include "pipeline/teamChoice.h"

namespace quobrel {
namespace {

const TeamChoiceKey key{0, 6, 15, 4352, false};

// Both ways run once (the runs that do not count): whole bands, then teams.
TeamChoice warmChoice() {
    TeamChoice choice;
    choice.record(key, false, 100.0);
    choice.record(key, true, 100.0);
    return choice;
}

TEST(TeamChoice, TakesThePriorThenTheOtherWayThenTheFaster) {
    TeamChoice choice;
    for (const bool prior : {false, true}) EXPECT_EQ(choice.teams(key, prior), prior);
    // The first run of whole bands does not count, the second does.
    choice.record(key, false, 100.0);
    EXPECT_FALSE(choice.teams(key, false));
    choice.record(key, false, 2.0);
    EXPECT_TRUE(choice.teams(key, false)) << "teams have no time yet";
    choice.record(key, true, 100.0);
    EXPECT_TRUE(choice.teams(key, false));
    choice.record(key, true, 1.0);
    for (const bool prior : {false, true}) EXPECT_TRUE(choice.teams(key, prior)) << "the prior no longer matters";
    // Another configuration starts from its own prior.
    const TeamChoiceKey otherKey{0, 6, 15, 4352, true};
    EXPECT_FALSE(choice.teams(otherKey, false));
}

TEST(TeamChoice, OneSlowRenderDoesNotTurnIt) {
    TeamChoice choice = warmChoice();
    choice.record(key, false, 2.0);
    for (int k = 0; k < 2; ++k) choice.record(key, true, 1.0);
    choice.record(key, true, 10.0);  // the median of 1, 1, 10 is 1
    EXPECT_TRUE(choice.teams(key, false));
    choice.record(key, true, 10.0);  // of 1, 10, 10 it is 10
    EXPECT_FALSE(choice.teams(key, false));
}

// Renders of the way taken before the other runs again: refreshEvery times the square
// of its lag, within refreshEvery and refreshEveryMost.
int rendersUntilTheOtherWay(TeamChoice& choice, bool taken, double takenTime) {
    int renders = 0;
    while (choice.teams(key, !taken) == taken && renders <= TeamChoice::refreshEveryMost) {
        choice.record(key, taken, takenTime);
        ++renders;
    }
    return renders;
}

TEST(TeamChoice, RunsTheWayNotTakenAgainTheLaterTheMoreItLags) {
    struct Case {
        double slower;  // whole bands' time; teams take 1
        int renders;
    };
    const Case cases[] = {{1.01, TeamChoice::refreshEvery},
                          {1.05, 17},
                          {2.0, 4 * TeamChoice::refreshEvery},
                          {10.0, TeamChoice::refreshEveryMost}};
    for (const Case& c : cases) {
        TeamChoice choice = warmChoice();
        choice.record(key, false, c.slower);
        choice.record(key, true, 1.0);
        EXPECT_EQ(1 + rendersUntilTheOtherWay(choice, true, 1.0), c.renders) << c.slower;
    }
}

// When the way not taken runs again only its new time counts, so a load that has passed
// no longer holds it back.
TEST(TeamChoice, ForgetsTheOldTimesOfTheWayNotTaken) {
    TeamChoice choice = warmChoice();
    choice.record(key, false, 2.0);
    rendersUntilTheOtherWay(choice, true, 1.0);
    choice.record(key, false, 0.5);
    EXPECT_FALSE(choice.teams(key, true)) << "0.5 alone, not the median of 2 and 0.5";
    EXPECT_EQ(rendersUntilTheOtherWay(choice, false, 0.5), 4 * TeamChoice::refreshEvery - 1);
}

TEST(TeamChoice, ForgetsTheLeastRecentlyRenderedConfiguration) {
    TeamChoice choice;
    auto keyOf = [](int k) { return TeamChoiceKey{1, 2, 15, 1000 + 8 * k, false}; };
    for (int k = 0; k <= TeamChoice::configurationsKept; ++k) {
        for (const bool teams : {false, true, false, true}) choice.record(keyOf(k), teams, teams ? 1.0 : 2.0);
    }
    EXPECT_FALSE(choice.teams(keyOf(0), false)) << "forgotten: the prior again";
    for (int k = 1; k <= TeamChoice::configurationsKept; ++k) EXPECT_TRUE(choice.teams(keyOf(k), false)) << k;
}

}  // namespace
}  // namespace quobrel
