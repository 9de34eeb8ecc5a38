#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compositor/source_look_ahead.h"

using namespace orvelle::runner;

namespace {

struct PrimeCall {
    int64_t targetUs;
    int64_t windowUs;
    bool operator==(const PrimeCall&) const = default;
};

// Records what the policies ask of it.
struct RecordingProvider final : PlaceholderProvider {
    explicit RecordingProvider(const std::string& id) : PlaceholderProvider(id) {}
    void prime(int64_t targetUs, int64_t windowUs, bool force) override {
        EXPECT_FALSE(force);
        primes.push_back({targetUs, windowUs});
    }
    void setActive(bool value) override { active = value; }
    bool retireReader() override {
        ++retireCalls;
        return std::exchange(open, false);
    }
    int64_t trimPool() override {
        ++trimCalls;
        return 0;
    }
    bool readerOpen() override { return open; }

    std::vector<PrimeCall> primes;
    bool active = false;
    bool open = true;
    int retireCalls = 0;
    int trimCalls = 0;
};

struct LookAheadFixture {
    CompositionPlanModel plan;
    std::map<std::string, std::shared_ptr<RecordingProvider>> recorders;
    ProviderMap providers;

    // A segment [startUs, endUs) showing `sourceId` from source time `sourceStartUs`.
    void segment(int64_t startUs, int64_t endUs, const std::string& sourceId, int64_t sourceStartUs = 0) {
        PlanVideoLayer layer;
        layer.sourceId = sourceId;
        layer.timelineStartUs = startUs;
        layer.timelineEndUs = endUs;
        layer.sourceStartUs = sourceStartUs;
        plan.segments.push_back(PlanSegment{startUs, endUs, {layer}});
        if (!recorders.contains(sourceId)) {
            recorders[sourceId] = std::make_shared<RecordingProvider>(sourceId);
            providers[sourceId] = recorders[sourceId];
        }
    }
    RecordingProvider& operator[](const std::string& id) { return *recorders.at(id); }
};

}  // namespace

TEST(SourceLookAhead, PrimesTheNextEightSecondsAndWarnsSourcesAboutToEnter) {
    struct Case {
        int64_t nextStartUs;
        bool recentBoundary;
        bool primed;
        bool active;
    };
    const Case cases[] = {
        {12'000'000, false, true, true},  {13'000'000, false, true, false}, {19'000'000, false, false, false},
        {13'000'000, true, false, false}, {11'500'000, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nextStartUs) + (c.recentBoundary ? " after a boundary" : ""));
        LookAheadFixture f;
        f.segment(8'000'000, c.nextStartUs, "a", 100'000);
        f.segment(c.nextStartUs, c.nextStartUs + 5'000'000, "b", 5'000'000);
        PrimeLookAhead(f.plan, 10'000'000, c.recentBoundary, f.providers);
        // On screen: at the current source time with the long window, never marked active.
        EXPECT_EQ(f["a"].primes, (std::vector<PrimeCall>{{2'100'000, 10'000'000}}));
        EXPECT_FALSE(f["a"].active);
        const std::vector<PrimeCall> expected =
            c.primed ? std::vector<PrimeCall>{{5'000'000, 1'300'000}} : std::vector<PrimeCall>{};
        EXPECT_EQ(f["b"].primes, expected);
        EXPECT_EQ(f["b"].active, c.active);
    }

    // A source continuing into the next segment stays on screen: primed there with the long window.
    LookAheadFixture f;
    f.segment(8'000'000, 12'000'000, "a");
    f.segment(12'000'000, 14'000'000, "a", 4'000'000);
    PrimeLookAhead(f.plan, 10'000'000, true, f.providers);
    EXPECT_EQ(f["a"].primes, (std::vector<PrimeCall>{{2'000'000, 10'000'000}, {4'000'000, 10'000'000}}));
    EXPECT_FALSE(f["a"].active);
}

TEST(SourceLookAhead, PausedSourcesRetireInTurnAfterFiveIdleSeconds) {
    LookAheadFixture f;
    f.segment(0, 5'000'000, "a");
    f.segment(30'000'000, 35'000'000, "b");
    f.segment(40'000'000, 45'000'000, "c");
    SourceRetirement retirement;
    const auto shown = std::make_shared<const ProviderMap>(f.providers);
    const auto tick = [&](double now, bool playing = false) {
        RetireIdleSources(retirement, f.plan, 1'000'000, playing, now, shown);
    };
    tick(0.0);
    tick(4.7);
    EXPECT_EQ(f["b"].retireCalls + f["c"].retireCalls, 0);
    tick(5.0);
    EXPECT_EQ(f["b"].retireCalls, 1);
    tick(5.1);  // within the quarter second
    EXPECT_EQ(f["c"].retireCalls, 0);
    tick(5.25);
    EXPECT_EQ(f["c"].retireCalls, 1);
    tick(5.5);  // b again: nothing left to retire, so its pool is trimmed
    EXPECT_EQ(f["b"].retireCalls, 2);
    EXPECT_EQ(f["b"].trimCalls, 1);
    EXPECT_EQ(f["a"].retireCalls, 0);

    // Playing empties the paused record; pausing again counts from zero.
    f["b"].open = f["c"].open = true;
    tick(6.0, true);
    tick(6.5);
    tick(11.0);
    EXPECT_EQ(f["b"].retireCalls, 2);
    tick(11.5);
    EXPECT_EQ(f["b"].retireCalls, 3);

    // A new plan revision restarts the count too.
    f.plan.revision = 2;
    tick(12.0);
    tick(16.7);
    EXPECT_EQ(f["b"].retireCalls, 3);
    tick(17.0);
    EXPECT_EQ(f["b"].retireCalls, 4);
}

TEST(SourceLookAhead, PlayingRetiresPassedSourcesOnlyBeyondEightOpenDecoders) {
    for (const int sources : {7, 10}) {
        SCOPED_TRACE(sources);
        LookAheadFixture f;
        for (int i = 0; i < sources; ++i) {
            f.segment(i * 1'000'000, (i + 1) * 1'000'000, "s" + std::to_string(i));
        }
        // Playing near the end: every earlier source is passed.
        f.segment(60'000'000, 70'000'000, "last");
        SourceRetirement retirement;
        const auto shown = std::make_shared<const ProviderMap>(f.providers);
        int retired = 0;
        for (double now = 0.0; now <= 6.0; now += 0.25) {
            RetireIdleSources(retirement, f.plan, 60'000'000, true, now, shown);
        }
        for (int i = 0; i < sources; ++i) {
            retired += f["s" + std::to_string(i)].retireCalls;
        }
        EXPECT_EQ(f["last"].retireCalls, 0);
        // Seven passed sources and the one playing are eight decoders, which may stay open; ten and
        // the one playing are three too many.
        EXPECT_EQ(retired, sources == 7 ? 0 : 3);
    }
}

TEST(SourceLookAhead, PausedRetirementFollowsAChangedProviderMap) {
    LookAheadFixture f;
    f.segment(0, 5'000'000, "a");
    f.segment(30'000'000, 35'000'000, "b");
    f.segment(40'000'000, 45'000'000, "c");
    SourceRetirement retirement;
    auto shown = std::make_shared<const ProviderMap>(f.providers);
    const auto tick = [&](double now) { RetireIdleSources(retirement, f.plan, 1'000'000, false, now, shown); };
    tick(0.0);
    // "b" leaves the map and "d" comes in, as another map object: "d" counts from now, "b" is no
    // longer retired although its provider object lives on.
    f.providers.erase("b");
    auto d = std::make_shared<RecordingProvider>("d");
    f.providers["d"] = d;
    shown = std::make_shared<const ProviderMap>(f.providers);
    tick(2.0);
    for (double now = 5.0; now <= 6.0; now += 0.25) {
        tick(now);
    }
    EXPECT_EQ(f["b"].retireCalls, 0);
    EXPECT_GE(f["c"].retireCalls, 1);
    EXPECT_EQ(d->retireCalls, 0);
    tick(7.0);
    EXPECT_EQ(d->retireCalls, 1);
    EXPECT_EQ(f["a"].retireCalls, 0);
}
