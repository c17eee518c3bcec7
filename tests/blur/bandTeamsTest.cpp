// Phase 2 by teams of threads on pieces of the bands' columns: the plan tiles every band
// with pieces of at least the minimum width, cut where a pass allows, linked to their
// true neighbours, a few per thread and of near-equal weight; and whole renders by teams
// are those by whole bands, byte for byte, in every depth, shape and edge, whatever the
// number of threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <map>
#include <vector>

#include "pipeline/bandTeams.h"
#include "pipeline/kernelFamily.h"
#include "quobrel/avx2FmaSupport.h"
#include "support/brightLights.h"
#include "support/hostImages.h"
#include "support/lensBlurRunner.h"

namespace quobrel {
namespace {

struct PlanCase {
    std::vector<int> bandRows;
    int rowElements;
    int resultColumnOffset, resultCols;
    int threads;
};

TEST(BandTeamPlan, PiecesTileEveryBandAndLinkToTheirNeighbours) {
    const PlanCase cases[] = {
        {{3083, 4081, 3083, 4081, 3083, 4081, 3083, 4081}, 5856, 1001, 5840 - 2002, 15},  // 4K, radius 1000
        {{1834, 1834, 1834, 1834, 1834, 1834, 1834, 1834}, 4352, 0, 4341, 15},            // 4K, radius 250
        {{2960, 2960, 2960}, 4400, 0, 4393, 16},                                          // three planes
        {{500}, 600, 61, 477, 7},                                                         // one narrow band
        {{300, 300, 300}, 300, 0, 290, 16},                                               // too narrow to share
        {{900, 700}, 5000, 0, 4990, 3},
        {{200, 220, 200, 220, 200, 220, 200, 220, 200, 220, 200, 220}, 1000, 0, 995, 16},
    };
    for (const PlanCase& c : cases) {
        const TeamPlanInput in{c.bandRows.data(), static_cast<int>(c.bandRows.size()), c.rowElements,
                               c.resultColumnOffset, c.resultCols, c.threads};
        // Every piece by its link, and each band's cuts.
        std::map<int, PlannedPiece> byLink;
        std::vector<std::vector<std::pair<int, int>>> perBand(c.bandRows.size());
        double heaviest = 0, total = 0;
        for (int t = 0; t < c.threads; ++t) {
            ThreadPieces mine;
            ASSERT_TRUE(planBandTeam(in, t, mine));
            ASSERT_LE(mine.count, maxTeamPieces);
            double weight = 0;
            for (int j = 0; j < mine.count; ++j) {
                const PlannedPiece& p = mine.pieces[j];
                byLink[t * maxTeamPieces + j] = p;
                perBand[p.band].push_back({p.ringBegin, p.ringEnd});
                weight += static_cast<double>(p.ringEnd - p.ringBegin) * c.bandRows[p.band];
            }
            heaviest = std::max(heaviest, weight);
            total += weight;
        }
        for (std::size_t b = 0; b < perBand.size(); ++b) {
            std::sort(perBand[b].begin(), perBand[b].end());
            int at = 0;
            for (const auto& [begin, end] : perBand[b]) {
                EXPECT_EQ(begin, at) << "band " << b;
                const bool whole = begin == 0 && end == c.rowElements;
                if (!whole) {
                    EXPECT_GE(end - begin, minimumTeamPieceColumns) << "band " << b;
                }
                EXPECT_EQ(begin % 8, 0);
                if (begin > 0) {
                    EXPECT_TRUE(teamCutAllowed(begin, c.resultColumnOffset, c.resultCols));
                }
                at = end;
            }
            EXPECT_EQ(at, c.rowElements) << "band " << b;
        }
        for (const auto& [link, p] : byLink) {
            EXPECT_EQ(p.leftLink >= 0, p.ringBegin > 0);
            EXPECT_EQ(p.rightLink >= 0, p.ringEnd < c.rowElements);
            if (p.leftLink >= 0) {
                ASSERT_TRUE(byLink.count(p.leftLink));
                const PlannedPiece& left = byLink[p.leftLink];
                EXPECT_EQ(left.band, p.band);
                EXPECT_EQ(left.ringEnd, p.ringBegin);
                EXPECT_EQ(left.rightLink, link);
            }
        }
        // Near-equal shares: the cuts move by less than two minimum pieces.
        const double slack = 2.0 * minimumTeamPieceColumns * *std::max_element(c.bandRows.begin(), c.bandRows.end());
        EXPECT_LE(heaviest, total / c.threads + slack) << c.threads << " threads";
    }
}

TEST(BandTeamPlan, RefusesMoreThreadsThanItPlansFor) {
    const int rows[] = {100};
    ThreadPieces mine;
    EXPECT_FALSE(planBandTeam(TeamPlanInput{rows, 1, 100000, 0, 99990, maxTeamThreads + 1}, 0, mine));
}

// How many passes the kernels of `path` have run so far: a team runs one per piece, so
// more than the bands.
std::uint64_t passesSoFar(CpuPath path) {
    return (path == CpuPath::Avx2Fma ? Avx2FmaFamily::calls : BaselineFamily::calls).read().blur;
}

// Renders at radius 60, by teams and by whole bands, with 13 and 16 threads: on frames 500
// rows tall double sums forced and single sums forced (one or two bands a plane either way), and
// on float frames 300 rows tall with bright lights the sums they choose (double, on the
// short bands of bright lights: two or three a plane).
TEST(BandTeamRender, TeamsRenderTheWholeBandsBytes) {
    testsupport::BrightLightsFrame lights;
    lights.depth = CV_32F;
    lights.size = {700, 300};
    lights.light = 4000.0;  // bright enough for double sums
    const RenderKnobs teamsBySums[] = {{.sums = SumPolicy::AlwaysDouble, .bandTeams = TeamPolicy::Always},
                                       {.sums = SumPolicy::AlwaysSingle, .bandTeams = TeamPolicy::Always}};
    const RenderKnobs wholeBandsBySums[] = {{.sums = SumPolicy::AlwaysDouble, .bandTeams = TeamPolicy::Never},
                                            {.sums = SumPolicy::AlwaysSingle, .bandTeams = TeamPolicy::Never}};
    const RenderKnobs chosenSumsTeams{.bandTeams = TeamPolicy::Always};
    const RenderKnobs chosenSumsWholeBands{.bandTeams = TeamPolicy::Never};
    int teamed = 0, renders = 0;
    for (const testsupport::Instance& instance : testsupport::allInstances()) {
        if (instance.path == CpuPath::Avx2Fma && !avx2FmaUsable()) continue;
        if (instance.order != PixelOrder::ARGB && instance.depth != CV_8U) continue;  // the order is tested at 8 bits
        std::vector<cv::Mat> frames{testsupport::randomHostImage(500, 700, instance.depth, 21)};
        if (instance.depth == CV_32F && instance.order == PixelOrder::ARGB) frames.push_back(testsupport::brightLightsFrame(lights));
        for (const cv::Mat& frame : frames) {
            // Repeat, then Expand (the kernel's expansion) and None or, in the opaque
            // instances, which fill a border, Mirror and Tile; the shapes; Glow.
            const bool opaque = instance.opaque;
            const testsupport::BlurCall calls[] = {
                {.radius = 60.0f, .edgeMode = 1},
                {.radius = 59.5f, .edgeMode = opaque ? 4 : 99, .regularHexagon = true},
                {.radius = 60.0f, .edgeMode = opaque ? 3 : 0, .gainMode = 3},
            };
            for (const testsupport::BlurCall& call : calls) {
                const bool lit = frame.depth() == CV_32F && frame.size() == lights.size &&
                                 cv::norm(frame, cv::NORM_INF) > 1000;
                // Forced double, then single sums; the lit float frame with its own choice.
                for (int sums = 0; sums < (lit ? 1 : 2); ++sums) {
                    for (const int threads : {13, 16}) {
                        const RenderKnobs& teams = teamsBySums[sums];
                        const RenderKnobs& wholeBands = wholeBandsBySums[sums];
                        omp_set_num_threads(threads);
                        const std::uint64_t before = passesSoFar(instance.path);
                        const cv::Mat byTeams =
                            testsupport::runLensBlurWithKnobs(lit ? chosenSumsTeams : teams, instance, frame, call);
                        const std::uint64_t teamPasses = passesSoFar(instance.path) - before;
                        const cv::Mat byBands =
                            testsupport::runLensBlurWithKnobs(lit ? chosenSumsWholeBands : wholeBands, instance, frame, call);
                        const std::uint64_t bandPasses = passesSoFar(instance.path) - before - teamPasses;
                        teamed += teamPasses > bandPasses;
                        ++renders;
                        ASSERT_EQ(byTeams.size(), byBands.size());
                        EXPECT_EQ(cv::norm(byTeams, byBands, cv::NORM_INF), 0.0)
                            << instance.name() << ", edge " << call.edgeMode << ", " << threads << " threads"
                            << (sums == 1 ? ", single sums" : "");
                    }
                }
            }
        }
    }
    omp_set_num_threads(omp_get_num_procs());
    // Every render above has fewer bands than threads, so teams ran each time.
    EXPECT_EQ(teamed, renders) << teamed << " of " << renders << " renders by teams";
}

// Shipped renders choose between teams and whole bands by their times: the first two
// renders of a configuration take teams (double sums leave threads without a band), the
// next two whole bands, the later ones either. The bytes are the same every time.
TEST(BandTeamRender, LearnedRendersTryBothWaysAndKeepTheBytes) {
    const CpuPath path = avx2FmaUsable() ? CpuPath::Avx2Fma : CpuPath::Baseline;
    const testsupport::Instance instance{path, PixelOrder::ARGB, CV_8U, false};
    // A size no other test here renders with learned choices.
    const cv::Mat frame = testsupport::randomHostImage(300, 650, CV_8U, 23);
    const testsupport::BlurCall call{.radius = 60.0f, .edgeMode = 1};
    const RenderKnobs learned{.sums = SumPolicy::AlwaysDouble};
    omp_set_num_threads(16);
    std::uint64_t before = passesSoFar(path);
    const cv::Mat byBands = testsupport::runLensBlurWithKnobs(
        {.sums = SumPolicy::AlwaysDouble, .bandTeams = TeamPolicy::Never}, instance, frame, call);
    const std::uint64_t bands = passesSoFar(path) - before;
    std::vector<bool> byTeams;
    for (int k = 0; k < 8; ++k) {
        before = passesSoFar(path);
        const cv::Mat learnedRender = testsupport::runLensBlurWithKnobs(learned, instance, frame, call);
        byTeams.push_back(passesSoFar(path) - before > bands);
        ASSERT_EQ(cv::norm(byBands, learnedRender, cv::NORM_INF), 0.0) << "render " << k;
    }
    omp_set_num_threads(omp_get_num_procs());
    ASSERT_LT(bands, 16u);
    const std::vector<bool> firstFour{byTeams.begin(), byTeams.begin() + 4};
    EXPECT_EQ(firstFour, (std::vector<bool>{true, true, false, false})) << "the prior, teams, then whole bands";
}

}  // namespace
}  // namespace quobrel
