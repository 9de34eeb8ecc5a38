#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvelle {

// One entry of the player's playlist: a media file that starts playing at `startMs` of its own
// time (whole milliseconds).
struct PlayerPlaylistItem {
    QString path;
    double startMs = 0.0;

    bool operator==(const PlayerPlaylistItem&) const = default;
};

// What the decoder reports of its picture: the display size, the coded size and the rotation
// it carries (none when it reports none).
struct PlayerVideoParams {
    QSize displaySize;
    QSize codedSize;
    std::optional<int> rotation;
};

// The workspace's player: playback of media files with a video output into a preview texture.
// Properties are the playback engine's, by name and as text. UI thread only; every signal is
// emitted on the UI thread.
class MediaPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Sets a property; false when the engine refuses it (callers ignore refusals).
    virtual bool setPlayerProperty(const QString& name, const QString& value) = 0;
    // A property's value as text; none when the engine cannot give it.
    virtual std::optional<QString> playerProperty(const QString& name) = 0;

    // Replaces the playlist with these files and plays from the first (paused when asked).
    virtual void open(const QStringList& paths, bool paused) = 0;
    virtual void stop() = 0;

    // Replaces the playlist with `items` and goes to item `startIndex`, paused unless `play`.
    // The base opens the files without start offsets.
    virtual void openPlaylist(const std::vector<PlayerPlaylistItem>& items, int startIndex, bool play);
    // Adds an item after the last one without disturbing what plays.
    virtual void appendToPlaylist(const PlayerPlaylistItem& item) { Q_UNUSED(item); }
    // Puts `item` in the place of playlist item `index`, which comes after the one playing, without
    // disturbing what plays or its index; false when the player cannot (the base cannot: the
    // caller opens the whole playlist again).
    virtual bool replacePlaylistItem(int index, const PlayerPlaylistItem& item) {
        Q_UNUSED(index);
        Q_UNUSED(item);
        return false;
    }
    virtual void play() { setPlayerProperty(QStringLiteral("pause"), QStringLiteral("no")); }
    virtual void pause() { setPlayerProperty(QStringLiteral("pause"), QStringLiteral("yes")); }
    // Goes to a position inside the current item. A seek made while an item is still loading is
    // held (the newest one wins) and made once the item has loaded.
    virtual void seek(double positionMs);
    // Goes to playlist item `index`; playlistIndexChanged follows.
    virtual void jump(int index) { setPlayerProperty(QStringLiteral("playlist-pos"), QString::number(index)); }
    // Whether the player decodes and draws the picture at all (off while a native preview draws it);
    // false when the engine refuses.
    virtual bool setVideoDecodeEnabled(bool enabled) {
        return setPlayerProperty(QStringLiteral("vid"), enabled ? QStringLiteral("auto") : QStringLiteral("no"));
    }
    // 0..100.
    virtual void setVolume(double volume) { setPlayerProperty(QStringLiteral("volume"), QString::number(volume)); }
    virtual double volume();
    // The position inside the current item in ms; none without media.
    virtual std::optional<double> positionMs();
    // An engine command by its words; false when the engine refuses it.
    virtual bool runCommand(const QStringList& words) {
        Q_UNUSED(words);
        return false;
    }

    // The video output: the texture the preview shows (none before the first frame), and the size
    // it renders at (the media's own, or the size set).
    virtual std::optional<int64_t> textureId() const = 0;
    virtual QSize outputSize() const = 0;
    // A fixed output size, or none for the media's own size. A new size gives a new texture.
    virtual void setOutputSize(std::optional<QSize> size) = 0;

signals:
    void positionChanged(double positionMs);
    void durationChanged(double durationMs);
    void playingChanged(bool playing);
    void volumeChanged(double volume);
    void playlistIndexChanged(int index);
    // The decoder's picture.
    void videoParamsChanged(const orvelle::PlayerVideoParams& params);
    void textureIdChanged();
    void outputSizeChanged();
};

}  // namespace orvelle
