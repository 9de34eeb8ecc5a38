// The timeline audio preview's passes against a recording player: what each pass asks of the
// players, as the clips, the clock and the position change.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "audio/model/timeline_audio_players.h"
#include "support/event_loop.h"
#include "support/manual_delays.h"
#include "support/not_a_number.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Every player command of one test, as "<file> <command> [value]" lines in the order sent.
struct PlayerLog {
    std::vector<std::string> lines;
    // Hands over the lines and leaves the log empty, so each expectation covers just the commands
    // sent since the last take().
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// A player that writes down what it is asked and reports the position a seek went to (or, when
// told to lag, none until the test moves it). Opening a path listed in `missing` fails as a
// deleted file does.
class RecordingPlayer final : public AudioClipPlayer {
public:
    // Belongs to the fixture and is shared by all the players of a test, so the log and the
    // settings outlive any single player.
    struct Shared {
        PlayerLog log;
        std::set<std::string> missing;
        bool lagging = false;
        // Holds plain pointers without ownership. A player enters itself in open() and removes
        // itself when destroyed, so at() on a released file throws instead of returning a dangling
        // pointer.
        std::map<std::string, RecordingPlayer*> open;  // by file
    };

    explicit RecordingPlayer(Shared& shared) : shared_(shared) {}
    ~RecordingPlayer() override {
        // A player whose open() threw has no file name yet, so it leaves no dispose line and has
        // no entry to erase.
        if (!file_.empty()) {
            shared_.log.lines.push_back(file_ + " dispose");
            shared_.open.erase(file_);
        }
    }

    void open(const QString& path, double startMs) override {
        const std::string file = path.toStdString();
        // Throws before anything is stored or logged, so a failed open shows in a test only
        // through the exception, the report and the lack of commands.
        if (shared_.missing.contains(file)) throw AudioClipPlayerError("cannot open " + file);
        file_ = file;
        shared_.open[file_] = this;
        shared_.log.lines.push_back(file_ + " open " + number(startMs));
        // A lagging player keeps its position as it was, which for a new one is no position at
        // all. That is what makes a pass wait after its seek.
        if (!shared_.lagging) position_ = startMs;
    }
    void setVolume(double volume) override { shared_.log.lines.push_back(file_ + " volume " + number(volume)); }
    void seek(double positionMs) override {
        shared_.log.lines.push_back(file_ + " seek " + number(positionMs));
        if (!shared_.lagging) position_ = positionMs;
    }
    void play() override { shared_.log.lines.push_back(file_ + " play"); }
    void pause() override { shared_.log.lines.push_back(file_ + " pause"); }
    std::optional<double> positionMs() const override { return position_; }

    void moveTo(double positionMs) { position_ = positionMs; }

private:
    // Whole numbers are written without decimals and others with six. An unrounded position or
    // volume would therefore show up in the log as a mismatch, such as 700.400000 for 700.
    static std::string number(double value) {
        return value == std::floor(value) ? std::to_string(static_cast<int64_t>(value)) : std::to_string(value);
    }

    Shared& shared_;
    std::string file_;
    std::optional<double> position_;
};

AudioTrack::Ptr track(const std::string& id, bool muted = false, double volume = 1.0) {
    auto made = std::make_shared<AudioTrack>();
    made->id = id;
    made->muted = muted;
    made->volume = volume;
    return made;
}

// Unless a test says otherwise a clip covers 1000 to 5000 ms of the timeline and plays its file
// from the start, so timeline position 2000 means 1000 in the file.
struct ClipShape {
    std::string id;
    std::string trackId;
    std::string assetId;
    double startMs = 1000.0;
    double durationMs = 4000.0;
    double sourceStartMs = 0.0;
    double volume = 1.0;
    int64_t fadeInMs = 0;
    int64_t fadeOutMs = 0;
};

AudioClip::Ptr clip(const ClipShape& shape) {
    auto made = std::make_shared<AudioClip>();
    made->id = shape.id;
    made->trackId = shape.trackId;
    made->assetId = shape.assetId;
    made->timelineStartMs = shape.startMs;
    made->durationMs = shape.durationMs;
    made->sourceStartMs = shape.sourceStartMs;
    made->volume = shape.volume;
    made->fadeInMs = shape.fadeInMs;
    made->fadeOutMs = shape.fadeOutMs;
    return made;
}

AudioAsset::Ptr asset(const std::string& id, const std::string& path) {
    auto made = std::make_shared<AudioAsset>();
    made->id = id;
    made->sourcePath = path;
    return made;
}

// Builds a new timeline with each call. Tests that call it again with the same clip ids show that
// a player is matched to its clip by id, not by the timeline object.
Timeline::Ptr timelineOf(std::vector<AudioTrack::Ptr> tracks, std::vector<AudioClip::Ptr> clips) {
    auto made = std::make_shared<Timeline>();
    made->audioTracks = makeSharedList(std::move(tracks));
    made->audioClips = makeSharedList(std::move(clips));
    return made;
}

class TimelineAudioPass : public ::testing::Test {
protected:
    // The callbacks read the fixture's members at the moment they are called, so a test can move
    // nowMs or change shared between passes.
    TimelineAudioPass()
        : players({.makePlayer = [this] { return std::make_unique<RecordingPlayer>(shared); },
                   .nowMs = [this] { return nowMs; },
                   .delay = delays.delay(),
                   .report = [this](const std::string& text) { reports.push_back(text); }}) {}

    QFuture<void> sync(const Timeline::Ptr& timeline, double positionMs, bool playing, bool force = false) {
        return players.sync(timeline, assets, positionMs, playing, force);
    }
    // A sync that must finish within the pass (no seek to wait for).
    void syncNow(const Timeline::Ptr& timeline, double positionMs, bool playing, bool force = false) {
        // A pass that failed is finished too, and its error is not looked at here. Tests that
        // expect an error call sync() and examine the future themselves.
        QFuture<void> done = sync(timeline, positionMs, playing, force);
        ASSERT_TRUE(done.isFinished()) << "the pass waited";
    }

    // These members must stay above players. They are constructed before it, since its constructor
    // calls delays.delay(), and destroyed after it, since players released at the end still write
    // their dispose lines into shared.
    RecordingPlayer::Shared shared;
    ManualDelays delays;
    int64_t nowMs = 100000;
    std::vector<std::string> reports;
    AudioAssetList assets = makeSharedList<AudioAsset::Ptr>(
        {asset("a", "/media/a.wav"), asset("b", "/media/b.wav"), asset("c", "/media/c.wav")});
    TimelineAudioPlayers players;
};

TEST_F(TimelineAudioPass, VolumeFollowsTheFadeTheClipTheTrackAndTheMaster) {
    struct Case {
        const char* name;
        ClipShape shape;
        double trackVolume;
        double master;
        double positionMs;
        std::vector<std::string> expected;
    };
    // The volume is fade * clip * track * master on a scale of 0 to 100, capped at 100. Half a
    // fade-in at master 0.8 gives 40; 2 * 2 * 0.25 gives exactly 100; 500 ms left of a 2000 ms
    // fade-out gives 25. Positions are rounded, 700.4 to 700. The volume is sent before play, so
    // the first sound already has the right gain.
    const std::vector<Case> cases = {
        {"half way into a one second fade-in",
         {.id = "c1", .trackId = "t", .assetId = "a", .fadeInMs = 1000},
         1.0,
         0.8,
         1500.0,
         {"/media/a.wav open 500", "/media/a.wav volume 40", "/media/a.wav seek 500", "/media/a.wav play"}},
        {"gains of 2 and 2 reach full volume from a quarter master",
         {.id = "c1", .trackId = "t", .assetId = "a", .volume = 2.0},
         2.0,
         0.25,
         3000.0,
         {"/media/a.wav open 2000", "/media/a.wav volume 100", "/media/a.wav seek 2000", "/media/a.wav play"}},
        {"the source start moves the target",
         {.id = "c1", .trackId = "t", .assetId = "a", .sourceStartMs = 700.4},
         1.0,
         0.5,
         1000.0,
         {"/media/a.wav open 700", "/media/a.wav volume 50", "/media/a.wav seek 700", "/media/a.wav play"}},
        {"a fade-out near the end",
         {.id = "c1", .trackId = "t", .assetId = "a", .fadeOutMs = 2000},
         1.0,
         1.0,
         4500.0,
         {"/media/a.wav open 3500", "/media/a.wav volume 25", "/media/a.wav seek 3500", "/media/a.wav play"}},
        {"the clip's end is not part of it", {.id = "c1", .trackId = "t", .assetId = "a"}, 1.0, 1.0, 5000.0, {}},
        {"before the clip", {.id = "c1", .trackId = "t", .assetId = "a"}, 1.0, 1.0, 999.0, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        players.setMasterVolume(test.master);
        syncNow(timelineOf({track("t", false, test.trackVolume)}, {clip(test.shape)}), test.positionMs, true);
        EXPECT_EQ(shared.log.take(), test.expected);
        // Releases the player so that the next case, which reuses the clip id c1, starts with an
        // open. The take() after it throws away the lines this produces.
        players.stopAll();
        shared.log.take();
    }
}

TEST_F(TimelineAudioPass, APlayerGoesWhenItsClipEndsAndStaysQuietOnAMutedTrack) {
    const auto clips = std::vector<AudioClip::Ptr>{clip({.id = "c1", .trackId = "t", .assetId = "a"})};
    syncNow(timelineOf({track("t")}, clips), 4000.0, true);
    shared.log.take();

    // The track muted under the playhead: the player stays, silent and paused.
    syncNow(timelineOf({track("t", true)}, clips), 4100.0, true);
    EXPECT_EQ(shared.log.take(), (std::vector<std::string>{"/media/a.wav volume 0", "/media/a.wav pause"}));
    syncNow(timelineOf({track("t", true)}, clips), 4200.0, true);
    EXPECT_TRUE(shared.log.take().empty()) << "a silent player is told nothing twice";
    // Muting a track keeps the player open, unlike muting the whole preview, which releases it.
    EXPECT_EQ(players.playerClipIds(), std::vector<std::string>{"c1"});

    // Heard again.
    syncNow(timelineOf({track("t")}, clips), 4300.0, true);
    // No seek is sent although the player stands at 3000 and the target is 3300. The test clock
    // has not moved since the opening seek, so the player has not settled, and a gap of 300 ms is
    // tolerated anyway.
    EXPECT_EQ(shared.log.take(), (std::vector<std::string>{"/media/a.wav volume 100", "/media/a.wav play"}));

    // The clip ends at 5000: the player is paused and released.
    syncNow(timelineOf({track("t")}, clips), 5000.0, true);
    // The end is exclusive, so position 5000 already lies outside a clip of 1000 to 5000.
    EXPECT_EQ(shared.log.take(), (std::vector<std::string>{"/media/a.wav pause", "/media/a.wav dispose"}));
    EXPECT_TRUE(players.playerClipIds().empty());
}

TEST_F(TimelineAudioPass, EveryPausedPassSeeksToTheExactTarget) {
    const Timeline::Ptr timeline = timelineOf({track("t")}, {clip({.id = "c1", .trackId = "t", .assetId = "a"})});
    // Opening while paused sends the same commands as opening while playing, except for the final
    // play.
    syncNow(timeline, 2000.0, false);
    EXPECT_EQ(shared.log.take(),
              (std::vector<std::string>{"/media/a.wav open 1000", "/media/a.wav volume 100", "/media/a.wav seek 1000"}));
    // The repeated 2000 shows that a seek is sent even when the target has not changed. 1500.5
    // leads to 500.5, which rounds away from zero to 501. The volume is unchanged and so is not
    // sent again.
    for (const double at : {2000.0, 2000.0, 2100.4, 1500.5}) {
        syncNow(timeline, at, false);
        EXPECT_EQ(shared.log.take(),
                  std::vector<std::string>{"/media/a.wav seek " + std::to_string(std::llround(at - 1000.0))});
    }
}

TEST_F(TimelineAudioPass, SyncsDuringAPassLeaveOnePendingRequestThatKeepsItsForce) {
    const Timeline::Ptr timeline = timelineOf({track("t")}, {clip({.id = "c1", .trackId = "t", .assetId = "a"})});
    shared.lagging = true;
    QFuture<void> first = sync(timeline, 2000.0, true);
    EXPECT_FALSE(first.isFinished()) << "a new player's seek is waited for";
    // The player reports no position yet, so the pass sits in the pause before its next check and
    // has not sent play.
    EXPECT_EQ(delays.count(kAudioSeekCheckPauseMs), 1);

    // Three more while the first waits: only the newest survives, with the first one's force.
    EXPECT_TRUE(sync(timeline, 2500.0, true, true).isFinished());
    EXPECT_TRUE(sync(timeline, 2600.0, true, false).isFinished());
    EXPECT_TRUE(sync(timeline, 2700.0, true, false).isFinished());
    EXPECT_EQ(shared.log.take(), (std::vector<std::string>{"/media/a.wav open 1000", "/media/a.wav volume 100",
                                                           "/media/a.wav seek 1000"}));

    // Reports the position the first seek asked for. The pass notices only at its next check,
    // which firing the delay brings on.
    shared.open.at("/media/a.wav")->moveTo(1000.0);
    delays.fire(kAudioSeekCheckPauseMs);
    // The first pass ends (play), the pending one runs: forced, it seeks to 1700 and waits.
    ASSERT_TRUE(waitUntil([&] { return !shared.log.lines.empty() && delays.count(kAudioSeekCheckPauseMs) == 1; }));
    // 1700 belongs to the newest request, 2700. Its own force was false and the clock has not
    // moved since the last seek, so without the kept force the player would count as unsettled and
    // no seek would be sent.
    EXPECT_EQ(shared.log.take(), (std::vector<std::string>{"/media/a.wav play", "/media/a.wav seek 1700"}));
    // 50 ms short of the target is near enough to end the wait.
    shared.open.at("/media/a.wav")->moveTo(1650.0);
    delays.fire(kAudioSeekCheckPauseMs);
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    // A player that is already playing gets no second play after a forced seek. The requests for
    // 2500 and 2600 left no trace either.
    EXPECT_TRUE(shared.log.take().empty()) << "only one pass followed";
    EXPECT_FALSE(players.syncing());
}

TEST_F(TimelineAudioPass, AForcedSeekGivesUpWaitingAfterItsChecks) {
    const Timeline::Ptr timeline = timelineOf({track("t")}, {clip({.id = "c1", .trackId = "t", .assetId = "a"})});
    shared.lagging = true;
    QFuture<void> done = sync(timeline, 2000.0, true);
    int pauses = 0;
    // The bound of 100 ends the loop should the pass wait forever; the expectations below would
    // then fail instead of the test hanging.
    while (!done.isFinished() && pauses < 100) {
        // After the last check no further delay is scheduled, so the wait also has to accept a
        // finished pass.
        ASSERT_TRUE(waitUntil([&] { return delays.count(kAudioSeekCheckPauseMs) == 1 || done.isFinished(); }));
        // Adds the number of delays that were fired. Draining the events afterwards lets the pass
        // carry on before the loop looks at it again.
        pauses += delays.fire(kAudioSeekCheckPauseMs);
        drainEvents();
    }
    EXPECT_TRUE(done.isFinished());
    // A pause lies between two checks and none follows the last, so 24 checks make 23 pauses.
    EXPECT_EQ(pauses, kAudioSeekChecks - 1) << "24 checks, 25 ms apart";
    // Giving up is not an error: playback starts even though the player never confirmed its
    // position.
    EXPECT_EQ(shared.log.lines.back(), "/media/a.wav play");
}

TEST_F(TimelineAudioPass, APlayingPlayerIsReseekedOnlyWhenItHasSettledAndDrifted) {
    struct Case {
        const char* name;
        int64_t sinceSeekMs;
        double offMs;
        bool heldOff;
        bool seeks;
    };
    // The drift limit lies somewhere from 300 up to 400 ms and applies in both directions. A
    // player counts as settled from 800 ms after its last seek, not at 799.
    const std::vector<Case> cases = {
        {"in step", 5000, 0.0, false, false},
        {"300 ms off after 800 ms", 800, 300.0, false, false},
        {"400 ms off after 800 ms", 800, 400.0, false, true},
        {"400 ms behind after 800 ms", 800, -400.0, false, true},
        {"400 ms off before it settled", 799, 400.0, false, false},
        {"400 ms off during a hold-off", 5000, 400.0, true, false},
    };
    const Timeline::Ptr timeline =
        timelineOf({track("t")}, {clip({.id = "c1", .trackId = "t", .assetId = "a", .durationMs = 60000.0})});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        syncNow(timeline, 2000.0, true);  // opened and seeked to 1000 now
        shared.log.take();
        nowMs += test.sinceSeekMs;
        // Called after the clock has moved, so the 900 ms hold-off covers the pass below, which
        // runs at that same moment.
        if (test.heldOff) players.holdOffResyncs(900);
        const double positionMs = 2000.0 + static_cast<double>(test.sinceSeekMs);
        // The timeline has advanced by as much as the clock, so offMs is the whole drift. For 400
        // ms after 800 ms the position is 2800, the target 1800 and the player stands at 2200,
        // which calls for a seek to 1800.
        shared.open.at("/media/a.wav")->moveTo(positionMs - 1000.0 + test.offMs);
        syncNow(timeline, positionMs, true);
        const std::vector<std::string> expected =
            test.seeks ? std::vector<std::string>{"/media/a.wav seek " + std::to_string(std::llround(positionMs - 1000.0))}
                       : std::vector<std::string>{};
        EXPECT_EQ(shared.log.take(), expected);
        // The next case needs a freshly opened player, whose settling time starts at its own seek.
        // The extra second on the clock outlasts a hold-off of 900 ms.
        players.stopAll();
        nowMs += 1000;
    }
}

TEST_F(TimelineAudioPass, MutingReleasesThePlayersAndUnmutingMakesThemAgain) {
    const Timeline::Ptr timeline =
        timelineOf({track("t1"), track("t2")}, {clip({.id = "c1", .trackId = "t1", .assetId = "a"}),
                                                clip({.id = "c2", .trackId = "t2", .assetId = "b"})});
    syncNow(timeline, 2000.0, true);
    EXPECT_EQ(players.playerClipIds(), (std::vector<std::string>{"c1", "c2"}));
    shared.log.take();

    players.setMuted(true);
    syncNow(timeline, 2100.0, true, true);
    // Each player is paused before it is released, and one is finished with before the next is
    // touched.
    EXPECT_EQ(shared.log.take(), (std::vector<std::string>{"/media/a.wav pause", "/media/a.wav dispose",
                                                           "/media/b.wav pause", "/media/b.wav dispose"}));
    syncNow(timeline, 2200.0, true);
    // While the preview is muted a pass opens no players, so it has nothing to command.
    EXPECT_TRUE(shared.log.take().empty());

    players.setMuted(false);
    syncNow(timeline, 2300.0, true, true);
    EXPECT_EQ(players.playerClipIds(), (std::vector<std::string>{"c1", "c2"}));
    // The new players open at the current target of 1300, not at the 1000 where the released ones
    // had started.
    EXPECT_EQ(shared.log.take(),
              (std::vector<std::string>{"/media/a.wav open 1300", "/media/a.wav volume 100", "/media/a.wav seek 1300",
                                        "/media/a.wav play", "/media/b.wav open 1300", "/media/b.wav volume 100",
                                        "/media/b.wav seek 1300", "/media/b.wav play"}));
}

TEST_F(TimelineAudioPass, ADeletedFileDoesNotSilenceTheClipsAfterIt) {
    shared.missing.insert("/media/a.wav");
    // Tracks in list order, so the failing clip comes first.
    const Timeline::Ptr timeline =
        timelineOf({track("t1"), track("t2")}, {clip({.id = "c2", .trackId = "t2", .assetId = "b"}),
                                                clip({.id = "c1", .trackId = "t1", .assetId = "a"})});
    QFuture<void> first = sync(timeline, 2000.0, true);
    ASSERT_TRUE(first.isFinished());
    // The error is stored in the future and rethrown by waitForFinished(). The pass has by then
    // handled c2 as well, as the log below shows.
    EXPECT_THROW(first.waitForFinished(), AudioClipPlayerError) << "the pass still fails with the first error";
    EXPECT_EQ(players.playerClipIds(), std::vector<std::string>{"c2"});
    EXPECT_EQ(shared.log.take(), (std::vector<std::string>{"/media/b.wav open 1000", "/media/b.wav volume 100",
                                                           "/media/b.wav seek 1000", "/media/b.wav play"}));
    EXPECT_EQ(reports, std::vector<std::string>{"timeline audio: cannot open /media/a.wav"});

    // The same missing file on the next passes is not reported again.
    QFuture<void> second = sync(timeline, 2250.0, true);
    ASSERT_TRUE(second.isFinished());
    // c1 still cannot be opened, yet a failure that was already reported no longer makes the pass
    // fail.
    EXPECT_NO_THROW(second.waitForFinished());
    EXPECT_EQ(reports.size(), 1u);

    // Back in place, it plays; gone again, it is reported again.
    shared.missing.clear();
    syncNow(timeline, 2500.0, true);
    // Listed in the order the players were made: c2 has been open since the first pass and c1
    // joins only now.
    EXPECT_EQ(players.playerClipIds(), (std::vector<std::string>{"c2", "c1"}));
    shared.missing.insert("/media/a.wav");
    // The missing set matters only in open(), so a player that already has its file would go on
    // playing. Releasing the players forces the next pass to open the file again.
    players.stopAll();
    EXPECT_THROW(sync(timeline, 2600.0, true).waitForFinished(), AudioClipPlayerError);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(TimelineAudioPass, ValuesThatAreNoNumberNeverReachAPlayer) {
    // Each clip is ruled out by a different value: c1 by its source start, c2 by its track's
    // volume and c3 by its own volume.
    const Timeline::Ptr timeline = timelineOf(
        {track("t1"), track("t2", false, kNaN)},
        {clip({.id = "c1", .trackId = "t1", .assetId = "a", .sourceStartMs = kNaN}),
         clip({.id = "c2", .trackId = "t2", .assetId = "b"}), clip({.id = "c3", .trackId = "t1", .assetId = "c",
                                                                     .volume = kNaN})});
    players.setMasterVolume(kNaN);
    // Here the position itself is NaN. The pass after it uses a valid position, so there the
    // clips' own values have to keep the players away.
    syncNow(timeline, kNaN, true);
    syncNow(timeline, 2000.0, true);
    EXPECT_TRUE(shared.log.take().empty()) << "no clip has a finite position and gain";
    // The NaN was not stored, so the master gain cannot be what kept the clips silent.
    EXPECT_EQ(players.masterVolume(), 1.0);
}

TEST_F(TimelineAudioPass, AClipsNewFileReplacesItsPlayer) {
    syncNow(timelineOf({track("t")}, {clip({.id = "c1", .trackId = "t", .assetId = "a"})}), 2000.0, true);
    shared.log.take();
    // The clip keeps its id and only its asset changes. The old player is released before the new
    // file is opened, so the two never sound together, and the new one starts at the current
    // target, 2100 - 1000 = 1100.
    syncNow(timelineOf({track("t")}, {clip({.id = "c1", .trackId = "t", .assetId = "b"})}), 2100.0, true);
    EXPECT_EQ(shared.log.take(),
              (std::vector<std::string>{"/media/a.wav pause", "/media/a.wav dispose", "/media/b.wav open 1100",
                                        "/media/b.wav volume 100", "/media/b.wav seek 1100", "/media/b.wav play"}));
}

}  // namespace
