/*
 * Plays media through an mpv core and shows its pictures as registered textures. Engine callbacks
 * arrive on engine threads and do little: a wakeup queues drainEvents on the UI thread, which
 * turns events into signals and state, and a render update wakes the drawing thread. Two textures
 * can exist at a time, the one shown and the one aimed at, and they swap when the first picture
 * lands. Seeks made while itemLoading_ is set wait in heldSeekMs_ until the file has loaded. A
 * picture turned off is given back before a file opens and turned off again afterwards.
 */
#include "workspace/model/mpv_media_player.h"

#include <QFileInfo>

#include <mpv/client.h>
#include <mpv/render.h>

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <vector>

#include "channels/texture_registrar.h"
#include "workspace/model/mpv_frame_renderer.h"

namespace orvelle {

namespace {

// The observed properties, told apart by their reply ids.
enum MpvObserved : uint64_t {
    // drainEvents switches on these ids, so a new property needs an id here, an observe call in
    // the constructor and a case there.
    kObservedPosition = 1,
    kObservedDuration,
    kObservedPause,
    kObservedVolume,
    kObservedPlaylistPosition,
    kObservedVideoParams,
};

// Looks a key up in an mpv map, whose keys and values are parallel arrays. Gives none when the
// node is not a map, the key is missing or its value is not an integer.
std::optional<int64_t> nodeMapInteger(const mpv_node& node, const char* key) {
    if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list) {
        return std::nullopt;
    }
    for (int index = 0; index < node.u.list->num; ++index) {
        const mpv_node& value = node.u.list->values[index];
        if (std::string_view(node.u.list->keys[index]) == key && value.format == MPV_FORMAT_INT64) {
            return value.u.int64;
        }
    }
    return std::nullopt;
}

}  // namespace

MpvMediaPlayer::MpvMediaPlayer(channels::TextureRegistrar& textures, const std::map<std::string, std::string>& options,
                               const ReadyHook& onReady, QObject* parent)
    : MediaPlayer(parent), textures_(textures) {
    std::map<std::string, std::string> configuration = defaultPlayerConfiguration();
    for (const auto& [name, value] : options) {
        // Assignment through the index lets a caller's option replace the default of the same
        // name.
        configuration[name] = value;
    }
    core_ = startPlaybackCore(configuration);
    mpv_observe_property(core_.get(), kObservedPosition, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(core_.get(), kObservedDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(core_.get(), kObservedPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(core_.get(), kObservedVolume, "volume", MPV_FORMAT_DOUBLE);
    mpv_observe_property(core_.get(), kObservedPlaylistPosition, "playlist-pos", MPV_FORMAT_INT64);
    mpv_observe_property(core_.get(), kObservedVideoParams, "video-params", MPV_FORMAT_NODE);
    mpv_set_wakeup_callback(core_.get(), &MpvMediaPlayer::onWakeup, this);
    // Runs last, so the hook gets a player whose core, observers and wakeup callback are in place.
    if (onReady) {
        onReady(*this);
    }
}

MpvMediaPlayer::~MpvMediaPlayer() {
    // Both callbacks are removed under the engine's own locks, so none runs once these return.
    // The drawing thread ends first: no two calls into the render context may overlap.
    if (render_) {
        renderer_->stop();
        mpv_render_context_set_update_callback(render_, nullptr, nullptr);
        mpv_render_context_free(render_);
        // onRenderUpdate calls through renderer_, so it may go only once the update callback is
        // off.
        renderer_.reset();
    }
    mpv_set_wakeup_callback(core_.get(), nullptr, nullptr);
    // mpv requires the render context to be freed before its core, which is why the core goes
    // after the block above.
    core_.reset();
    // The aimed and the shown texture can be the same one; the comparison keeps it from being
    // unregistered twice.
    if (aimedTextureId_ && aimedTextureId_ != textureId_) {
        textures_.unregisterTexture(*aimedTextureId_);
    }
    if (textureId_) {
        textures_.unregisterTexture(*textureId_);
    }
}

// Takes effect once: after a success, further calls return at once and their options are ignored.
// When the engine gives no render context, the player goes on without a picture, as aimRenderer
// does nothing without a renderer.
void MpvMediaPlayer::attachVideoOutput(const PlayerVideoOutputOptions& options) {
    if (render_) {
        return;
    }
    mpv_render_param parameters[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&render_, core_.get(), parameters) < 0) {
        render_ = nullptr;
        return;
    }
    // The drawing thread's first picture in a texture is shown from the UI thread; a notice
    // still queued when the player goes is dropped with it.
    renderer_ = std::make_unique<MpvFrameRenderer>(render_, textures_, [this](int64_t textureId) {
        QMetaObject::invokeMethod(
            this, [this, textureId] { showFirstPictureIn(textureId); }, Qt::QueuedConnection);
    });
    // renderer_ must exist before this line, because the callback uses it without a null test.
    mpv_render_context_set_update_callback(render_, &MpvMediaPlayer::onRenderUpdate, this);
    renderer_->start();
    setPlayerProperty(QStringLiteral("hwdec"), options.hwdec);
    requestedSize_ = options.size;
    // With a requested size this registers a texture right away. Without one there may be no size
    // yet, and the aim is then made when video-params arrives.
    aimRenderer();
}

// Engine thread: only queues work for the UI thread, at most one drain pending.
void MpvMediaPlayer::onWakeup(void* player) {
    auto* self = static_cast<MpvMediaPlayer*>(player);
    // exchange returns the earlier value, so only the wakeup that turns the flag from false to
    // true queues a drain. The others can rely on that one, which reads until the queue is empty.
    if (!self->drainQueued_.exchange(true)) {
        QMetaObject::invokeMethod(
            self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
    }
}

// Engine thread: wakes the drawing thread, which asks the engine what changed.
void MpvMediaPlayer::onRenderUpdate(void* player) {
    static_cast<MpvMediaPlayer*>(player)->renderer_->frameMayBeDue();
}

// Reads the engine's events on the UI thread until none is left. An event's data is valid only
// until the next mpv_wait_event, so each branch uses or copies it before going round again.
void MpvMediaPlayer::drainEvents() {
    // Cleared before reading: a wakeup during the loop then queues another drain. Cleared
    // afterwards, an event that came in just after the last read could lie unnoticed.
    drainQueued_ = false;
    while (true) {
        // A timeout of 0 polls without waiting, so the UI thread is not blocked.
        const mpv_event* event = mpv_wait_event(core_.get(), 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        if (event->event_id == MPV_EVENT_START_FILE) {
            itemLoading_ = true;
            // A file the engine goes on to by itself: the picture may still be off from the last.
            givePictureBackBeforeAFileOpens();
            continue;
        }
        if (event->event_id == MPV_EVENT_FILE_LOADED) {
            // Must come before the call below, which turns the picture off only when no item is
            // loading.
            itemLoading_ = false;
            if (videoDecodeOff_) {
                setVideoDecodeEnabled(false);
            }
            if (heldSeekMs_) {
                // The held value is taken out before it is sent, so it applies to this file and
                // not to the next one too.
                const double target = *heldSeekMs_;
                heldSeekMs_.reset();
                sendSeek(target);
            }
            continue;
        }
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            // Only a failure clears the loading state. When a new playlist replaces a playing
            // file, the old file's end arrives after openPlaylist has set itemLoading_, and
            // clearing it then would send a seek before the new file is ready.
            if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
                // Nothing will load; a held seek has no item to go to.
                itemLoading_ = false;
                heldSeekMs_.reset();
            }
            continue;
        }
        if (event->event_id != MPV_EVENT_PROPERTY_CHANGE) {
            continue;
        }
        const auto* property = static_cast<const mpv_event_property*>(event->data);
        switch (event->reply_userdata) {
            case kObservedPosition:
                // The event carries another format when the property has no value, as without
                // media; the stored position is then dropped.
                if (property->format == MPV_FORMAT_DOUBLE) {
                    positionMs_ = *static_cast<double*>(property->data) * 1000.0;
                    emit positionChanged(*positionMs_);
                } else {
                    positionMs_.reset();
                }
                break;
            case kObservedDuration:
                if (property->format == MPV_FORMAT_DOUBLE) {
                    emit durationChanged(*static_cast<double*>(property->data) * 1000.0);
                }
                break;
            case kObservedPause:
                if (property->format == MPV_FORMAT_FLAG) {
                    // Playing here means not paused; whether a file is loaded plays no part. mpv
                    // passes a flag as an int.
                    const bool playing = *static_cast<int*>(property->data) == 0;
                    // Listeners hear of real changes only, not of a repeated report of the same
                    // state.
                    if (lastPlaying_ != playing) {
                        lastPlaying_ = playing;
                        emit playingChanged(playing);
                    }
                }
                break;
            case kObservedVolume:
                if (property->format == MPV_FORMAT_DOUBLE) {
                    volume_ = *static_cast<double*>(property->data);
                    emit volumeChanged(volume_);
                }
                break;
            case kObservedPlaylistPosition:
                if (property->format == MPV_FORMAT_INT64) {
                    emit playlistIndexChanged(static_cast<int>(*static_cast<int64_t*>(property->data)));
                }
                break;
            case kObservedVideoParams:
                if (property->format == MPV_FORMAT_NODE) {
                    const auto& node = *static_cast<mpv_node*>(property->data);
                    const auto width = nodeMapInteger(node, "dw");
                    const auto height = nodeMapInteger(node, "dh");
                    const auto codedWidth = nodeMapInteger(node, "w");
                    const auto codedHeight = nodeMapInteger(node, "h");
                    // A picture without a positive display size is ignored whole, so nativeSize_
                    // keeps its last usable value.
                    if (width && height && *width > 0 && *height > 0) {
                        nativeSize_ = QSize(static_cast<int>(*width), static_cast<int>(*height));
                        // The renderer is aimed before the signal goes out, so listeners find
                        // nativeSize_ and the aim already up to date.
                        aimRenderer();
                        PlayerVideoParams params;
                        params.displaySize = nativeSize_;
                        if (codedWidth && codedHeight) {
                            params.codedSize = QSize(static_cast<int>(*codedWidth), static_cast<int>(*codedHeight));
                        }
                        if (const auto rotate = nodeMapInteger(node, "rotate")) {
                            // The remainder brings full turns down: 450 becomes 90.
                            params.rotation = static_cast<int>(*rotate % 360);
                        }
                        emit videoParamsChanged(params);
                    }
                }
                break;
            default:
                break;
        }
    }
}

// A requested size wins over the media's own, which is empty until the first video-params report.
QSize MpvMediaPlayer::outputSize() const {
    return requestedSize_.value_or(nativeSize_);
}

void MpvMediaPlayer::setOutputSize(std::optional<QSize> size) {
    const QSize before = outputSize();
    requestedSize_ = size;
    // What counts is the resulting size: asking for 1280x720 while the media itself is 1280x720
    // changes nothing and emits nothing.
    if (outputSize() == before) {
        return;
    }
    emit outputSizeChanged();
    // The engine draws its current frame again on request, so the new texture fills at once.
    aimRenderer();
}

// Points the drawing thread at a texture of the current output size while the shown one stays up.
// Say A is shown at 1280x720 and 640x360 is asked for: B is registered and aimed at. If 1280x720
// is asked for again before B is shown, B is unregistered and A is aimed at once more. Without a
// renderer or a usable size nothing happens.
void MpvMediaPlayer::aimRenderer() {
    if (!renderer_) {
        return;
    }
    const QSize size = outputSize();
    if (size.width() < 1 || size.height() < 1) {
        return;
    }
    // Already aimed at this size: registering again would only throw away a texture that may be
    // about to fill.
    if (aimedTextureId_ && aimedSize_ == size) {
        return;
    }
    // A texture aimed at but never shown is of no use to anyone now.
    if (aimedTextureId_ && aimedTextureId_ != textureId_) {
        // The drawing thread may still be aimed at this texture; draw then gets no buffer and
        // skips the picture.
        textures_.unregisterTexture(*aimedTextureId_);
    }
    // The shown texture fits, so it is reused and no swap has to follow.
    if (textureId_ && textureSize_ == size) {
        aimedTextureId_ = textureId_;
    } else {
        aimedTextureId_ = textures_.registerTexture();
    }
    aimedSize_ = size;
    renderer_->aimAt(aimedTextureId_, size);
}

void MpvMediaPlayer::showFirstPictureIn(int64_t textureId) {
    // The notice was queued and may be late. The aim may have moved on to another texture, or
    // returned to the one already shown; in both cases there is nothing to swap.
    if (textureId != aimedTextureId_ || textureId == textureId_) {
        return;
    }
    const std::optional<int64_t> before = std::exchange(textureId_, textureId);
    textureSize_ = aimedSize_;
    // Listeners learn of the new texture before the old one is unregistered, so they can let go of
    // it in time.
    emit textureIdChanged();
    if (before) {
        textures_.unregisterTexture(*before);
    }
}

bool MpvMediaPlayer::setPlayerProperty(const QString& name, const QString& value) {
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    // The two byte arrays are named variables because the engine reads their memory during this
    // call.
    return mpv_set_property_string(core_.get(), nameBytes.constData(), valueBytes.constData()) >= 0;
}

std::optional<QString> MpvMediaPlayer::playerProperty(const QString& name) {
    const QByteArray nameBytes = name.toUtf8();
    char* value = mpv_get_property_string(core_.get(), nameBytes.constData());
    if (!value) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(value);
    // The string belongs to the caller and must go back through mpv's own free, after its text has
    // been copied.
    mpv_free(value);
    return text;
}

// Sends a command and drops the engine's answer; runCommand is the variant that reports a refusal.
void MpvMediaPlayer::command(std::initializer_list<const char*> arguments) {
    std::vector<const char*> list(arguments);
    // mpv finds the end of the argument list by a null pointer.
    list.push_back(nullptr);
    mpv_command(core_.get(), list.data());
}

void MpvMediaPlayer::open(const QStringList& paths, bool paused) {
    givePictureBackBeforeAFileOpens();
    // Set before any file is loaded, so the first one starts in the wanted state and not in the
    // one left from before.
    setPlayerProperty(QStringLiteral("pause"), paused ? QStringLiteral("yes") : QStringLiteral("no"));
    for (qsizetype index = 0; index < paths.size(); ++index) {
        // An absolute path is always a local file to mpv; a relative one could be read as a
        // protocol ("http://", "fd://", "-" for standard input) or an option.
        const QByteArray path = QFileInfo(paths[index]).absoluteFilePath().toUtf8();
        // The first file clears the old playlist and starts loading; the others line up behind it
        // in order.
        command({"loadfile", path.constData(), index == 0 ? "replace" : "append"});
    }
}

void MpvMediaPlayer::stop() {
    command({"stop"});
    itemLoading_ = false;
    // A seek left here would be carried out in whatever file loads next.
    heldSeekMs_.reset();
    positionMs_.reset();
}

bool MpvMediaPlayer::runCommand(const QStringList& words) {
    // Owns the UTF-8 text that the pointer list below refers to, so it has to live until the
    // command returns.
    std::vector<QByteArray> bytes;
    for (const QString& word : words) {
        bytes.push_back(word.toUtf8());
    }
    std::vector<const char*> list;
    for (const QByteArray& word : bytes) {
        list.push_back(word.constData());
    }
    list.push_back(nullptr);
    return mpv_command(core_.get(), list.data()) >= 0;
}

void MpvMediaPlayer::loadFile(const PlayerPlaylistItem& item, bool append) {
    // Named arguments, so that the start offset means the same to every engine version.
    const QByteArray path = QFileInfo(item.path).absoluteFilePath().toUtf8();
    // The start is rounded to whole milliseconds, kept from going below 0 and written in seconds:
    // 1500.4 becomes "start=1.500".
    const QByteArray options =
        QStringLiteral("start=%1").arg(std::max(0.0, std::round(item.startMs)) / 1000.0, 0, 'f', 3).toUtf8();
    mpv_node values[4];
    char* keys[4] = {const_cast<char*>("name"), const_cast<char*>("url"), const_cast<char*>("flags"),
                     const_cast<char*>("options")};
    // Each text belongs to the key at the same position in keys, so the two arrays must be changed
    // together.
    const char* texts[4] = {"loadfile", path.constData(), append ? "append" : "replace", options.constData()};
    for (int index = 0; index < 4; ++index) {
        values[index].format = MPV_FORMAT_STRING;
        values[index].u.string = const_cast<char*>(texts[index]);
    }
    mpv_node_list list{4, values, keys};
    mpv_node arguments;
    arguments.format = MPV_FORMAT_NODE_MAP;
    arguments.u.list = &list;
    mpv_node result;
    // The result is filled only on success, so only then is there something to free.
    if (mpv_command_node(core_.get(), &arguments, &result) >= 0) {
        mpv_free_node_contents(&result);
    }
}

void MpvMediaPlayer::openPlaylist(const std::vector<PlayerPlaylistItem>& items, int startIndex, bool play) {
    // Set before the files are loaded, so the first item does not start in the earlier pause
    // state.
    setPlayerProperty(QStringLiteral("pause"), play ? QStringLiteral("no") : QStringLiteral("yes"));
    // The held seek and the position belong to the playlist that is being left.
    heldSeekMs_.reset();
    positionMs_.reset();
    if (items.empty()) {
        stop();
        return;
    }
    givePictureBackBeforeAFileOpens();
    for (std::size_t index = 0; index < items.size(); ++index) {
        loadFile(items[index], index != 0);
    }
    // Set here without waiting for the start event, which comes through the queue later; a seek
    // made right after this call is held for the new item.
    itemLoading_ = true;
    // Item 0 is loading already. An index outside the list is ignored, and playback stays with the
    // first item.
    if (startIndex > 0 && startIndex < static_cast<int>(items.size())) {
        setPlayerProperty(QStringLiteral("playlist-pos"), QString::number(startIndex));
    }
}

bool MpvMediaPlayer::replacePlaylistItem(int index, const PlayerPlaylistItem& item) {
    const std::optional<QString> count = playerProperty(QStringLiteral("playlist-count"));
    const std::optional<QString> playing = playerProperty(QStringLiteral("playlist-pos"));
    const int items = count ? count->toInt() : 0;
    // Only an entry after the playing one may change: the playing item's index then stays the same
    // and its playback is not touched.
    if (index >= items || !playing || index <= playing->toInt()) {
        return false;
    }
    // This engine version inserts only at the end: the new entry is appended, moved into the
    // old one's place, and the old one (now one further on) removed.
    loadFile(item, true);
    // The count before the append is the new entry's index. With 5 items and index 2, the new
    // entry lands at 5 and moves to 2, the old one shifts to 3 and is removed, and 5 items remain.
    const bool moved =
        runCommand({QStringLiteral("playlist-move"), QString::number(items), QString::number(index)});
    const bool removed = moved && runCommand({QStringLiteral("playlist-remove"), QString::number(index + 1)});
    const std::optional<QString> countAfter = playerProperty(QStringLiteral("playlist-count"));
    // loadFile reports no failure, so the final count is compared too: it must equal the count
    // from before.
    return moved && removed && countAfter && countAfter->toInt() == items;
}

void MpvMediaPlayer::jump(int index) {
    const std::optional<QString> current = playerProperty(QStringLiteral("playlist-pos"));
    // Already on that item: nothing opens, and a held seek for it is kept.
    if (current && current->toInt() == index) {
        return;
    }
    givePictureBackBeforeAFileOpens();
    // When the engine refuses, the current item goes on, so its loading state and held seek are
    // left alone.
    if (setPlayerProperty(QStringLiteral("playlist-pos"), QString::number(index))) {
        itemLoading_ = true;
        heldSeekMs_.reset();
    }
}

// The engine drops a file in which no stream is selected as it opens, and a picture turned off
// while a file plays stays off for the files after it. So the picture is turned off only in a file
// that plays sound, and given back before every file opens; a file without sound keeps decoding
// its picture, unseen.
bool MpvMediaPlayer::setVideoDecodeEnabled(bool enabled) {
    // The wish is kept even when it cannot be applied yet; the file-loaded event reads it and
    // tries again.
    videoDecodeOff_ = !enabled;
    if (enabled) {
        return MediaPlayer::setVideoDecodeEnabled(true);
    }
    // A track id can be read only when a sound track is selected. While a file loads, the tracks
    // are not settled, so the decision waits.
    if (!itemLoading_ && playerProperty(QStringLiteral("current-tracks/audio/id"))) {
        return MediaPlayer::setVideoDecodeEnabled(false);
    }
    // The request counts as accepted although the picture is still being decoded at this point.
    return true;
}

// Calls the base version on purpose: it turns the engine's picture on but leaves videoDecodeOff_
// set, so that the file-loaded event turns it off again. The override would clear that wish.
void MpvMediaPlayer::givePictureBackBeforeAFileOpens() {
    if (videoDecodeOff_) {
        MediaPlayer::setVideoDecodeEnabled(true);
    }
}

void MpvMediaPlayer::seek(double positionMs) {
    if (!std::isfinite(positionMs)) {
        return;
    }
    if (itemLoading_) {
        // A newer seek overwrites the held one, so a drag during loading ends in a single seek to
        // its last position.
        heldSeekMs_ = positionMs;
        return;
    }
    sendSeek(positionMs);
}

void MpvMediaPlayer::sendSeek(double positionMs) {
    // A target below 0 goes to the start, and 12345 ms is sent as "12.345".
    const QByteArray seconds = QByteArray::number(std::max(0.0, positionMs) / 1000.0, 'f', 3);
    // "exact" asks for the very time given, where a plain seek may stop at a keyframe nearby.
    command({"seek", seconds.constData(), "absolute+exact"});
    // The target is stored at once, ahead of the engine's next position report.
    positionMs_ = positionMs;
}

void MpvMediaPlayer::setVolume(double volume) {
    // clamp would pass a NaN through, so values that are not finite are dropped first; 120 is sent
    // as 100.
    if (std::isfinite(volume)) {
        setPlayerProperty(QStringLiteral("volume"), QString::number(std::clamp(volume, 0.0, 100.0)));
    }
}

}  // namespace orvelle
