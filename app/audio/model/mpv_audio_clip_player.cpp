/*
 * Plays one sound file at a time through an mpv core that is started at the first open(). Commands
 * go straight to the core, while its events come back by a wakeup on an engine thread that queues
 * drainEvents() on the player's own thread, where state changes and signals are emitted. A file
 * loads asynchronously after open(), so seeks made in the meantime are held and sent once it is
 * loaded. Failed commands are reported as AudioClipPlayerError.
 */
#include "audio/model/mpv_audio_clip_player.h"

#include <QFileInfo>
#include <QMetaObject>

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvelle {

namespace {

// Tags given when observing a property; mpv returns them in reply_userdata, which tells the two
// apart in drainEvents().
enum MpvAudioObserved : uint64_t { kObservedAudioPosition = 1, kObservedAudioDuration = 2 };

std::map<std::string, std::string> clipPlayerConfiguration(const std::map<std::string, std::string>& options) {
    std::map<std::string, std::string> configuration = defaultPlayerConfiguration();
    // Sound only: no video track is chosen, so no picture is decoded and no output is made.
    configuration["vid"] = "no";
    configuration["vo"] = "null";
    // A machine without a sound device still plays (silently), so positions keep moving.
    configuration["audio-fallback-to-null"] = "yes";
    // Applied last, so a caller's option overrides both the shared defaults and the settings
    // above.
    for (const auto& [name, value] : options) {
        configuration[name] = value;
    }
    return configuration;
}

// Milliseconds as seconds with three decimals: 1500 gives "1.500", and a negative position gives
// "0.000". The decimal separator is a point in every locale.
QByteArray secondsText(double positionMs) {
    return QByteArray::number(std::max(0.0, positionMs) / 1000.0, 'f', 3);
}

}  // namespace

MpvAudioClipPlayer::MpvAudioClipPlayer(const std::map<std::string, std::string>& options, QObject* parent)
    : QObject(parent), options_(options) {}

// The wakeup goes first and the core second, because a wakeup still running would use this object.
// A drain already queued is dropped by Qt when the receiver is destroyed.
MpvAudioClipPlayer::~MpvAudioClipPlayer() {
    if (core_) {
        // Removed under the engine's own lock: no wakeup runs once this returns.
        mpv_set_wakeup_callback(core_.get(), nullptr, nullptr);
        core_.reset();
    }
}

// Does nothing when the core exists, so each open() may call it. The engine's own error type is
// translated here, leaving callers one exception type to handle.
void MpvAudioClipPlayer::startCore() {
    if (core_) return;
    try {
        core_ = startPlaybackCore(clipPlayerConfiguration(options_));
    } catch (const PlaybackEngineError& error) {
        throw AudioClipPlayerError(std::string("audio clip player: ") + error.what());
    }
    mpv_observe_property(core_.get(), kObservedAudioPosition, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(core_.get(), kObservedAudioDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_set_wakeup_callback(core_.get(), &MpvAudioClipPlayer::onWakeup, this);
}

// Engine thread: only queues the drain.
void MpvAudioClipPlayer::onWakeup(void* player) {
    auto* self = static_cast<MpvAudioClipPlayer*>(player);
    // Many wakeups can arrive before the queued call runs; only the one that finds the flag unset
    // queues a drain.
    if (!self->drainQueued_.exchange(true)) {
        QMetaObject::invokeMethod(self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
    }
}

void MpvAudioClipPlayer::drainEvents() {
    // Cleared before the events are read: a wakeup during the loop then queues another pass,
    // whereas clearing it at the end could lose that wakeup and leave events waiting.
    drainQueued_ = false;
    while (true) {
        // A timeout of 0 makes this return at once, with MPV_EVENT_NONE when the queue is empty.
        // The event is valid only until the next call.
        const mpv_event* event = mpv_wait_event(core_.get(), 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        if (event->event_id == MPV_EVENT_FILE_LOADED) {
            loading_ = false;
            if (heldSeekMs_) {
                const double target = *heldSeekMs_;
                // Cleared before sending, so a failing seek is not kept for the next file.
                heldSeekMs_.reset();
                try {
                    sendSeek(target);
                } catch (const AudioClipPlayerError&) {
                    // The next pass seeks again when the position stays off.
                }
            }
            continue;
        }
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            // A file that failed to load never reports FILE_LOADED, so loading ends here and the
            // held seek goes with it.
            if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
                loading_ = false;
                heldSeekMs_.reset();
            }
            // Only reaching the end counts as ended; a file replaced by another open() finishes
            // with a different reason and stays silent.
            if (end && end->reason == MPV_END_FILE_REASON_EOF) {
                emit ended();
            }
            continue;
        }
        if (event->event_id != MPV_EVENT_PROPERTY_CHANGE) {
            continue;
        }
        const auto* property = static_cast<const mpv_event_property*>(event->data);
        // A property without a value, such as the position while nothing is loaded, arrives with
        // another format and no double to read.
        if (property->format != MPV_FORMAT_DOUBLE) {
            continue;
        }
        const double seconds = *static_cast<double*>(property->data);
        if (!std::isfinite(seconds)) {
            continue;
        }
        if (event->reply_userdata == kObservedAudioPosition) {
            positionMs_ = seconds * 1000.0;
            emit positionChanged(*positionMs_);
        } else if (event->reply_userdata == kObservedAudioDuration) {
            emit durationChanged(seconds * 1000.0);
        }
    }
}

// `step` only names the action in the error text. The value is passed as text and mpv converts it
// to the property's type.
void MpvAudioClipPlayer::setProperty(const char* name, const QByteArray& value, const char* step) {
    if (!core_) {
        throw AudioClipPlayerError(std::string("audio clip player: ") + step + ": nothing opened");
    }
    const int status = mpv_set_property_string(core_.get(), name, value.constData());
    if (status < 0) {
        throw AudioClipPlayerError(std::string("audio clip player: ") + step + ": " + mpv_error_string(status));
    }
}

void MpvAudioClipPlayer::open(const QString& path, double startMs) {
    const QFileInfo file(path);
    // A missing file would only fail later inside the engine, silently; saying so here lets the
    // preview go on with the other clips and name this one.
    if (!file.isFile() || !file.isReadable()) {
        throw AudioClipPlayerError("audio clip player: cannot open " + path.toStdString());
    }
    startCore();
    // Set before loading, so the new file stays silent until play() even if the previous one was
    // playing.
    setProperty("pause", "yes", "pause before opening");
    // An absolute path is always a local file to the engine, never a protocol or an option; the
    // start offset goes as a named option so every engine version reads it alike.
    const QByteArray url = file.absoluteFilePath().toUtf8();
    const QByteArray options = "start=" + secondsText(startMs);
    // The two arrays run in parallel: keys[i] names the argument whose value is texts[i].
    const char* keys[] = {"name", "url", "flags", "options"};
    const char* texts[] = {"loadfile", url.constData(), "replace", options.constData()};
    // The nodes only point at local strings and arrays, which live until the synchronous command
    // below has returned.
    mpv_node values[4];
    for (int index = 0; index < 4; ++index) {
        values[index].format = MPV_FORMAT_STRING;
        values[index].u.string = const_cast<char*>(texts[index]);
    }
    mpv_node_list list{4, values, const_cast<char**>(keys)};
    mpv_node arguments;
    arguments.format = MPV_FORMAT_NODE_MAP;
    arguments.u.list = &list;
    mpv_node result;
    const int status = mpv_command_node(core_.get(), &arguments, &result);
    if (status < 0) {
        throw AudioClipPlayerError("audio clip player: opening " + path.toStdString() + ": " +
                                   mpv_error_string(status));
    }
    // After a successful command the result belongs to the caller and has to be freed.
    mpv_free_node_contents(&result);
    // Reached only when the command was accepted. The old position and any held seek belong to the
    // previous file, and from here until FILE_LOADED seek() holds its target.
    positionMs_.reset();
    loading_ = true;
    heldSeekMs_.reset();
}

void MpvAudioClipPlayer::setVolume(double volume) {
    if (!std::isfinite(volume)) {
        return;
    }
    // Clamped to 0 to 100, so 150 is sent as "100.000".
    setProperty("volume", QByteArray::number(std::min(std::max(volume, 0.0), 100.0), 'f', 3), "volume");
}

void MpvAudioClipPlayer::seek(double positionMs) {
    if (!std::isfinite(positionMs)) {
        return;
    }
    if (!core_) {
        throw AudioClipPlayerError("audio clip player: seek: nothing opened");
    }
    if (loading_) {
        // A later seek replaces an earlier one, so only the last target is sent once the file is
        // loaded.
        heldSeekMs_ = positionMs;
        return;
    }
    sendSeek(positionMs);
}

void MpvAudioClipPlayer::sendSeek(double positionMs) {
    const QByteArray seconds = secondsText(positionMs);
    // mpv reads the words up to the null pointer. "absolute" counts from the start of the file,
    // and "exact" asks for the precise position instead of a nearby keyframe.
    const char* words[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    const int status = mpv_command(core_.get(), words);
    if (status < 0) {
        throw AudioClipPlayerError(std::string("audio clip player: seek: ") + mpv_error_string(status));
    }
}

void MpvAudioClipPlayer::play() {
    setProperty("pause", "no", "play");
}

void MpvAudioClipPlayer::pause() {
    setProperty("pause", "yes", "pause");
}

bool MpvAudioClipPlayer::paused() const {
    if (!core_) return true;
    int flag = 1;
    // A failed read counts as paused, just like a player that has opened nothing.
    return mpv_get_property(core_.get(), "pause", MPV_FORMAT_FLAG, &flag) < 0 || flag != 0;
}

AudioClipPlayerFactory mpvAudioClipPlayerFactory(std::map<std::string, std::string> options) {
    // The factory keeps its own copy of the options and makes a new player at each call; no core
    // is started until that player opens a file.
    return [options = std::move(options)]() -> std::unique_ptr<AudioClipPlayer> {
        return std::make_unique<MpvAudioClipPlayer>(options);
    };
}

}  // namespace orvelle
