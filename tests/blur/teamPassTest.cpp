// A pass shared by a team of threads, each on a piece of the ring's columns, against the
// pass alone: the same floats, bit for bit, in both kernel families, in single and double
// sums, with and without the expansion, whatever the cuts and however many pieces a
// thread holds; and a team whose member never comes stops once the render has failed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "kernel/hexagonBlur.h"
#include "kernel/teamPass.h"
#include "pipeline/kernelFamily.h"
#include "quobrel/avx2FmaSupport.h"
#include "support/alignedBuffer.h"
#include "support/randomPlane.h"

namespace quobrel {
namespace {

// Result rows of the pass, in a buffer wide enough for the 8-lane family's last vector
// and filled with a pattern that no result has, so that what a pass leaves is compared too.
cv::Mat resultBuffer(int rows, int cols) {
    cv::Mat m(rows, (cols + 7) / 8 * 8 + 8, CV_32SC1, cv::Scalar(0x7fc0beef));
    return m;
}

cv::Mat blankLike(const cv::Mat& m) { return cv::Mat(m.size(), m.type(), cv::Scalar(0x7fc0beef)); }

// Values in [0, 1) with a few lights far brighter, so that double sums matter; every row
// readable for whole vectors, as the 8-lane family asks.
cv::Mat sourceOf(int rows, int cols, std::uint32_t seed) {
    cv::Mat plane = testsupport::randomPlane(rows, (cols + 7) / 8 * 8, seed).colRange(0, cols);
    for (int k = 0; k < 5; ++k) plane.at<float>((k * 37) % rows, (k * 211) % cols) = 5e4f;
    return plane;
}

struct PassCase {
    int rows, cols;
    float r;
    bool expand;
    int keepBegin, keepEnd;  // result rows kept; keepEnd -1: all
};

template <class Family>
int rowElements(const PassCase& c, SumPrecision sums) {
    return static_cast<int>(hexagonBlurRowsWorkBytes<Family>(c.cols, c.r, c.expand, sums) / ringRows / sumBytes(sums));
}

int keepEndOf(const PassCase& c) { return c.keepEnd >= 0 ? c.keepEnd : c.rows + (c.expand ? 2 * static_cast<int>(std::ceil(c.r)) : 0); }

template <class Family>
cv::Mat lonePass(const cv::Mat& source, const PassCase& c, SumPrecision sums) {
    const int end = keepEndOf(c);
    cv::Mat out = resultBuffer(end - c.keepBegin, source.cols + (c.expand ? 2 * static_cast<int>(std::ceil(c.r)) + 1 : 0));
    AlignedBuffer work;
    hexagonBlurRows<Family>(source, c.r, work, c.expand, sums, ResultRows{out.ptr<float>(), out.step, c.keepBegin, end});
    return out;
}

// One thread's pieces, each of a pass with its own source and result, and their buffers.
struct Member {
    std::vector<TeamPiece> pieces;
    std::deque<AlignedBuffer> buffers;  // growing, it moves none of its elements
};

// The pieces of one pass cut at `cuts` (ring columns, the row's start and end excluded),
// the i-th going to members[owners[i]].
template <class Family>
void cutPass(const cv::Mat& source, const PassCase& c, SumPrecision sums, cv::Mat& out, const std::vector<int>& cuts,
             const std::vector<int>& owners, std::vector<Member>& members, std::vector<TeamLink>& links,
             std::vector<AlignedBuffer>& edges, int& nextLink) {
    const int end = keepEndOf(c);
    std::vector<int> bounds{0};
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(rowElements<Family>(c, sums));
    const int first = nextLink;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        TeamPiece piece{};
        piece.source = source;
        piece.out = ResultRows{out.ptr<float>(), out.step, c.keepBegin, end};
        piece.ringBegin = bounds[i];
        piece.ringEnd = bounds[i + 1];
        piece.self = &links[first + i];
        piece.left = i > 0 ? &links[first + i - 1] : nullptr;
        piece.right = i + 2 < bounds.size() ? &links[first + i + 1] : nullptr;
        edges[first + i].resize(teamEdgeBytes(sums));
        piece.self->edges = edges[first + i].data();
        Member& m = members[owners[i]];
        m.buffers.emplace_back();
        m.buffers.back().resize(teamRingBytes(piece.ringEnd - piece.ringBegin, Family::ringSpareFloats, sums));
        piece.ring = m.buffers.back().data();
        m.pieces.push_back(piece);
    }
    nextLink += static_cast<int>(bounds.size()) - 1;
}

void runMembers(std::vector<Member>& members, float r, bool expand, SumPrecision sums, bool avx2) {
    std::atomic<bool> abandon{false};
    std::vector<std::thread> threads;
    for (Member& m : members) {
        threads.emplace_back([&, avx2] {
            const bool done = avx2 ? runTeamPieces<Avx2FmaFamily>(m.pieces.data(), static_cast<int>(m.pieces.size()), r,
                                                                  expand, sums, abandon)
                                   : runTeamPieces<BaselineFamily>(m.pieces.data(), static_cast<int>(m.pieces.size()),
                                                                   r, expand, sums, abandon);
            EXPECT_TRUE(done);
        });
    }
    for (std::thread& t : threads) t.join();
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

template <class Family>
void expectTeamsGiveTheLonePass(bool avx2) {
    // Cuts as fractions of the row, snapped to multiples of 8 at least teamHalo apart.
    const PassCase cases[] = {
        {40, 300, 3.5f, true, 0, -1},      {90, 700, 40.0f, true, 17, 150}, {120, 900, 130.3f, false, 0, -1},
        {31, 333, 12.0f, false, 5, 20},    {200, 520, 64.0f, true, 0, -1},
    };
    const std::vector<std::vector<double>> cutSets = {{0.5}, {0.2, 0.55, 0.8}, {0.1, 0.3, 0.5, 0.7, 0.9}};
    for (const SumPrecision sums : {SumPrecision::Single, SumPrecision::Double}) {
        for (const PassCase& c : cases) {
            const cv::Mat source = sourceOf(c.rows, c.cols, static_cast<std::uint32_t>(c.cols + c.rows));
            const cv::Mat lone = lonePass<Family>(source, c, sums);
            const int elements = rowElements<Family>(c, sums);
            for (const std::vector<double>& fractions : cutSets) {
                std::vector<int> cuts;
                int last = 0;
                const HexagonKernelSetup k = makeHexagonKernelSetup(c.rows, c.cols, c.r, c.expand,
                                                                    Family::ringSpareFloats, sums);
                for (double f : fractions) {
                    const int cut = static_cast<int>(f * elements) / 8 * 8;
                    if (cut - last >= teamHalo && elements - cut >= teamHalo &&
                        teamCutAllowed(cut, k.resultColumnOffset, k.outCols))
                        cuts.push_back(last = cut);
                }
                if (cuts.empty()) continue;
                std::vector<int> owners(cuts.size() + 1);
                for (std::size_t i = 0; i < owners.size(); ++i) owners[i] = static_cast<int>(i);
                std::vector<Member> members(owners.size());
                std::vector<TeamLink> links(owners.size());
                std::vector<AlignedBuffer> edges(owners.size());
                cv::Mat team = blankLike(lone);
                int next = 0;
                cutPass<Family>(source, c, sums, team, cuts, owners, members, links, edges, next);
                runMembers(members, c.r, c.expand, sums, avx2);
                EXPECT_TRUE(sameBytes(team, lone))
                    << "r " << c.r << ", " << c.rows << " x " << c.cols << (c.expand ? ", expanded" : "") << ", "
                    << (sums == SumPrecision::Double ? "double" : "single") << " sums, " << owners.size() << " pieces";
            }
        }
    }
}

TEST(TeamPass, BaselineTeamsWriteTheLonePassesFloats) { expectTeamsGiveTheLonePass<BaselineFamily>(false); }

TEST(TeamPass, EightLaneTeamsWriteTheLonePassesFloats) {
    if (!avx2FmaUsable()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    expectTeamsGiveTheLonePass<Avx2FmaFamily>(true);
}

// Two passes of different heights (so one ends blocks before the other) shared by three
// threads, the middle one holding the end of the first and the start of the second.
TEST(TeamPass, AThreadWithPiecesOfTwoPassesRunsBoth) {
    const PassCase tall{160, 600, 50.0f, true, 0, -1}, short_{70, 600, 50.0f, true, 0, -1};
    for (const SumPrecision sums : {SumPrecision::Single, SumPrecision::Double}) {
        const cv::Mat a = sourceOf(tall.rows, tall.cols, 1), b = sourceOf(short_.rows, short_.cols, 2);
        const cv::Mat loneA = lonePass<BaselineFamily>(a, tall, sums), loneB = lonePass<BaselineFamily>(b, short_, sums);
        std::vector<Member> members(3);
        std::vector<TeamLink> links(4);
        std::vector<AlignedBuffer> edges(4);
        cv::Mat teamA = blankLike(loneA), teamB = blankLike(loneB);
        int next = 0;
        const int half = rowElements<BaselineFamily>(tall, sums) / 16 * 8;
        cutPass<BaselineFamily>(a, tall, sums, teamA, {half}, {0, 1}, members, links, edges, next);
        cutPass<BaselineFamily>(b, short_, sums, teamB, {half}, {1, 2}, members, links, edges, next);
        runMembers(members, tall.r, tall.expand, sums, false);
        EXPECT_TRUE(sameBytes(teamA, loneA));
        EXPECT_TRUE(sameBytes(teamB, loneB));
    }
}

// A member that never runs (its step was skipped after a failure elsewhere) must not
// leave its neighbour waiting for ever: the neighbour gives up once the render has failed.
TEST(TeamPass, ANeighbourThatNeverComesIsAbandonedOnFailure) {
    const PassCase c{200, 400, 30.0f, true, 0, -1};
    const cv::Mat source = sourceOf(c.rows, c.cols, 3);
    std::vector<Member> members(2);
    std::vector<TeamLink> links(2);
    std::vector<AlignedBuffer> edges(2);
    cv::Mat out = resultBuffer(c.rows + 60, c.cols + 61);
    int next = 0;
    cutPass<BaselineFamily>(source, c, SumPrecision::Single, out, {rowElements<BaselineFamily>(c, SumPrecision::Single) / 16 * 8},
                            {0, 1}, members, links, edges, next);
    std::atomic<bool> abandon{false};
    bool done = true;
    std::thread alone([&] {
        done = runTeamPieces<BaselineFamily>(members[0].pieces.data(), 1, c.r, c.expand, SumPrecision::Single, abandon);
    });
    // Long enough for the waiter to fall asleep: only abandoning the link wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    abandon.store(true);
    abandonTeamLink(links[1]);
    alone.join();
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace quobrel
