/*
 * Keeps the players in line with the timeline by running one resumable pass at a time. sync()
 * stores a request and drive() runs it: advance() prepares the clips under the playhead, then
 * takes the audible ones in turn through seekClip() and followPlaying(). When a seek must be
 * awaited, advance() returns false and the pass stays in current_ until a delayed continuation
 * calls drive() again, so the thread is not blocked. stopAll() raises generation_, by which a
 * waiting pass learns that its players are gone.
 */
#include "audio/model/timeline_audio_players.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/timer_delay.h"

namespace orvelle {

namespace {

// The furthest a player is ever sent: 2^30 ms.
constexpr double kMaxTargetMs = 1073741824.0;

// Rounds to a whole millisecond before limiting: 1500.6 gives 1501 and -3.2 gives 0.
double targetFor(double sourcePositionMs) {
    return std::min(std::max(std::round(sourcePositionMs), 0.0), kMaxTargetMs);
}

// The pointer must not be null, since it is rethrown to read its message.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return known.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

TimelineAudioPlayers::TimelineAudioPlayers(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

TimelineAudioPlayers::~TimelineAudioPlayers() {
    stopAll();
}

int64_t TimelineAudioPlayers::now() const {
    if (services_.nowMs) return services_.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QFuture<void> TimelineAudioPlayers::pause(int delayMs) {
    return services_.delay ? services_.delay(delayMs) : timerDelay(this, delayMs);
}

QFuture<void> TimelineAudioPlayers::sync(const Timeline::Ptr& timeline, const AudioAssetList& assets,
                                         double positionMs, bool playing, bool force) {
    // setMuted() only stores the flag; the players go here or at the next turn of drive().
    if (muted_) {
        return stopAll();
    }
    if (!timeline || !assets || !std::isfinite(positionMs)) {
        return QtFuture::makeReadyFuture();
    }
    SyncRequest request{timeline, assets, positionMs, playing, force};
    if (syncing_) {
        // The newest position wins but a force is kept, or an ordinary update right after a jump
        // would drop the jump's seek.
        request.force = force || (pending_ && pending_->force);
        pending_ = std::move(request);
        // Finished at once, so it tells this caller nothing of how the request ends; an error
        // reaches the future of the call that began the loop.
        return QtFuture::makeReadyFuture();
    }
    syncing_ = true;
    loopPromise_ = std::make_shared<QPromise<void>>();
    loopPromise_->start();
    // Taken before drive(), because a loop that never waits ends inside it and endLoop() moves the
    // promise away.
    QFuture<void> future = loopPromise_->future();
    loopError_ = nullptr;
    current_ = Pass{std::move(request), generation_};
    drive();
    return future;
}

void TimelineAudioPlayers::drive() {
    while (current_) {
        if (muted_) {
            stopAll();
            pending_.reset();
            current_.reset();
            break;
        }
        if (!advance(*current_)) {
            // The pass stays in current_ with its place kept, and the loop's promise stays open.
            return;
        }
        if (current_->firstError && !loopError_) {
            loopError_ = current_->firstError;
        }
        current_.reset();
        if (pending_) {
            // Takes the generation at its start, so a stopAll() made while the request was pending
            // does not cancel it.
            current_ = Pass{std::move(*pending_), generation_};
            pending_.reset();
        }
    }
    endLoop();
}

void TimelineAudioPlayers::endLoop() {
    // The loop's state is cleared before the promise finishes, because a continuation may run
    // inside finish() and call sync() again.
    syncing_ = false;
    const std::shared_ptr<QPromise<void>> promise = std::move(loopPromise_);
    const std::exception_ptr error = std::exchange(loopError_, nullptr);
    if (!promise) return;
    if (error) promise->setException(error);
    promise->finish();
}

bool TimelineAudioPlayers::advance(Pass& pass) {
    if (pass.generation != generation_) {
        // Every player went while this pass waited: it has nothing left to bring in line.
        return true;
    }
    if (pass.wait) {
        SeekWait& wait = *pass.wait;
        // Compares the record itself and not just the clip id, so a player made anew for the same
        // clip does not count.
        const bool stillThere = findPlayer(wait.record->clipId) == wait.record;
        // With 24 checks, the first without a pause, a seek is awaited for at most 23 pauses of 25
        // ms, 575 ms in all. After that the clip goes on as if the target were reached.
        if (stillThere && !seekReached(wait) && --wait.checksLeft > 0) {
            const uint64_t token = ++waitToken_;
            // With this object as the context, the continuation is dropped if the object is
            // destroyed first.
            pause(kAudioSeekCheckPauseMs).then(this, [this, token] {
                if (token == waitToken_) drive();
            });
            return false;
        }
        // Copied out first, because wait refers into pass.wait, which is reset next.
        const ClipPlayerPtr record = wait.record;
        pass.wait.reset();
        if (stillThere) followPlaying(pass, *record);
        ++pass.next;
    } else if (!pass.prepared) {
        prepare(pass);
        pass.prepared = true;
    }
    while (pass.next < pass.clips.size()) {
        const AudibleClip& clip = pass.clips[pass.next];
        if (!clip.audible()) {
            ++pass.next;
            continue;
        }
        if (seekClip(pass, clip)) {
            // The first check comes at once: a player may already be there.
            pass.wait->checksLeft = kAudioSeekChecks;
            // With the wait set, the call enters the branch at the top, which also moves past this
            // clip. The nesting grows by one level for each awaited clip that is ready without a
            // pause.
            return advance(pass);
        }
        // Looked up again because seekClip() may have failed and removed the player; the pass then
        // moves on.
        if (const ClipPlayerPtr record = findPlayer(clip.clipId)) followPlaying(pass, *record);
        ++pass.next;
    }
    return true;
}

void TimelineAudioPlayers::prepare(Pass& pass) {
    pass.clips = clipsUnderPlayhead(*pass.request.timeline, pass.request.assets, pass.request.positionMs);
    // Players of clips no longer under the playhead go.
    const std::vector<ClipPlayerPtr> players = players_;
    // Walks a copy, since removePlayer() erases from players_.
    for (const ClipPlayerPtr& record : players) {
        const bool taken = std::any_of(pass.clips.begin(), pass.clips.end(),
                                       [&](const AudibleClip& clip) { return clip.clipId == record->clipId; });
        if (!taken) removePlayer(record);
    }
    // Silent clips keep their players, quiet and paused, ready to be heard again.
    for (const AudibleClip& clip : pass.clips) {
        if (clip.audible()) continue;
        const ClipPlayerPtr record = findPlayer(clip.clipId);
        if (!record) continue;
        try {
            // A volume that was never set is -1 and passes this test too, so such a player is also
            // silenced.
            if (std::abs(record->volume) > kAudioVolumeStep) {
                record->player->setVolume(0.0);
                record->volume = 0.0;
            }
            if (record->playing) {
                record->player->pause();
                record->playing = false;
            }
        } catch (...) {
            clipFailed(pass, clip.clipId, record->sourcePath, std::current_exception());
        }
    }
}

bool TimelineAudioPlayers::seekClip(Pass& pass, const AudibleClip& clip) {
    const double targetMs = targetFor(clip.sourcePositionMs);
    ClipPlayerPtr record = findPlayer(clip.clipId);
    const std::string& sourcePath = clip.asset->sourcePath;
    try {
        bool isNew = false;
        // A clip that now points to another file gets a new player.
        if (!record || record->sourcePath != sourcePath) {
            if (record) removePlayer(record);
            record = std::make_shared<ClipPlayer>();
            record->clipId = clip.clipId;
            record->sourcePath = sourcePath;
            record->player = services_.makePlayer ? services_.makePlayer() : nullptr;
            if (!record->player) throw AudioClipPlayerError("audio clip player: none can be made");
            // Listed before it is opened, so that clipFailed() finds and removes it if open()
            // throws.
            players_.push_back(record);
            isNew = true;
            record->player->open(QString::fromStdString(sourcePath), targetMs);
            reportedPaths_.erase(sourcePath);
        }
        // A gain of 0.5 under a master volume of 0.8 gives 40.
        const double volume = std::min(std::max(clip.gain * masterVolume_ * 100.0, 0.0), 100.0);
        if (std::isfinite(volume) && std::abs(volume - record->volume) > kAudioVolumeStep) {
            record->player->setVolume(volume);
            record->volume = volume;
        }
        const bool force = pass.request.force;
        // While paused, each sync seeks, so the player follows the playhead; while playing, an
        // existing player is left alone unless the seek is forced or it has drifted.
        if (isNew || !pass.request.playing || force || driftCheck(*record, targetMs)) {
            record->player->seek(targetMs);
            record->lastSeekAtMs = now();
            // Seeks made while paused or for drift are not awaited. The check count is filled in
            // by advance().
            if (isNew || force) {
                pass.wait = SeekWait{record, targetMs, 0};
                return true;
            }
        }
    } catch (...) {
        clipFailed(pass, clip.clipId, sourcePath, std::current_exception());
    }
    return false;
}

void TimelineAudioPlayers::followPlaying(Pass& pass, ClipPlayer& record) {
    try {
        // Commands go out only when the state changes, and the flag is set after the call, so it
        // does not claim a command that threw.
        if (pass.request.playing && !record.playing) {
            record.player->play();
            record.playing = true;
        } else if (!pass.request.playing && record.playing) {
            record.player->pause();
            record.playing = false;
        }
    } catch (...) {
        clipFailed(pass, record.clipId, record.sourcePath, std::current_exception());
    }
}

void TimelineAudioPlayers::clipFailed(Pass& pass, const std::string& clipId, const std::string& sourcePath,
                                      const std::exception_ptr& error) {
    // Copied first: the player and its record may be what holds the path.
    const std::string path = sourcePath;
    // Without its player the clip is opened afresh at the next sync where it is audible.
    if (const ClipPlayerPtr record = findPlayer(clipId)) removePlayer(record);
    // A path already reported adds neither a report nor an error to the pass.
    if (!reportedPaths_.insert(path).second) return;
    if (!pass.firstError) pass.firstError = error;
    const std::string text = "timeline audio: " + errorText(error);
    if (services_.report) {
        services_.report(text);
    } else {
        qWarning("%s", text.c_str());
    }
}

bool TimelineAudioPlayers::seekReached(const SeekWait& wait) const {
    // A removed record has no player and an unknown position is empty; both count as not reached.
    const std::optional<double> position = wait.record->player ? wait.record->player->positionMs() : std::nullopt;
    return position && std::abs(*position - wait.targetMs) <= kAudioSeekReachedMs;
}

bool TimelineAudioPlayers::driftCheck(const ClipPlayer& record, double targetMs) const {
    if (!record.lastSeekAtMs) return true;
    const int64_t at = now();
    if (holdOffUntilMs_ && at < *holdOffUntilMs_) return false;
    if (at - *record.lastSeekAtMs < kAudioSeekSettleMs) return false;
    const std::optional<double> position = record.player->positionMs();
    // An unknown position is no proof of drift, so the player is left to play.
    if (!position || !std::isfinite(*position)) return false;
    return std::abs(std::trunc(*position) - targetMs) > kAudioDriftToleranceMs;
}

TimelineAudioPlayers::ClipPlayerPtr TimelineAudioPlayers::findPlayer(const std::string& clipId) const {
    const auto found = std::find_if(players_.begin(), players_.end(),
                                    [&](const ClipPlayerPtr& record) { return record->clipId == clipId; });
    return found == players_.end() ? nullptr : *found;
}

// The record must not refer to an element of players_, since erasing shifts the elements under it;
// the callers pass their own copies.
void TimelineAudioPlayers::removePlayer(const ClipPlayerPtr& record) {
    std::erase(players_, record);
    if (record->player && record->playing) {
        try {
            record->player->pause();
        } catch (...) {
            // It is released next either way.
        }
    }
    record->playing = false;
    // Releases the player at once even if a waiting pass still holds the record.
    record->player.reset();
}

QFuture<void> TimelineAudioPlayers::stopAll() {
    // The pending request is left in place; only passes already begun are outdated by this.
    ++generation_;
    const std::vector<ClipPlayerPtr> players = players_;
    for (const ClipPlayerPtr& record : players) removePlayer(record);
    return QtFuture::makeReadyFuture();
}

void TimelineAudioPlayers::setMasterVolume(double volume) {
    // A value that is not finite is ignored, and a new one reaches the players at the next sync.
    if (std::isfinite(volume)) masterVolume_ = std::min(std::max(volume, 0.0), 1.0);
}

void TimelineAudioPlayers::setMuted(bool muted) {
    muted_ = muted;
}

void TimelineAudioPlayers::holdOffResyncs(int durationMs) {
    // Replaces an earlier hold-off, even a longer one. Only drift corrections are held back;
    // opening, forced and paused seeks still go out.
    holdOffUntilMs_ = now() + std::max(durationMs, 0);
}

void TimelineAudioPlayers::dispose() {
    // Dropped as well, or a waiting loop would go on to this request and make players again.
    pending_.reset();
    stopAll();
}

std::vector<std::string> TimelineAudioPlayers::playerClipIds() const {
    std::vector<std::string> ids;
    ids.reserve(players_.size());
    for (const ClipPlayerPtr& record : players_) ids.push_back(record->clipId);
    return ids;
}

}  // namespace orvelle
