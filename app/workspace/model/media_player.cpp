/*
 * Supplies the player's default playlist opening, seeking and property readings on top of the
 * engine calls a subclass provides, converting between milliseconds here and the engine's seconds.
 */
#include "workspace/model/media_player.h"

#include <cmath>

namespace orvelle {

void MediaPlayer::openPlaylist(const std::vector<PlayerPlaylistItem>& items, int startIndex, bool play) {
    QStringList paths;
    for (const PlayerPlaylistItem& item : items) {
        paths.push_back(item.path);
    }
    open(paths, !play);
    // open already starts at item 0, so only a later item needs a jump.
    if (startIndex > 0) {
        jump(startIndex);
    }
}

void MediaPlayer::seek(double positionMs) {
    if (std::isfinite(positionMs)) {
        // 1500 ms is sent as "1.500".
        setPlayerProperty(QStringLiteral("time-pos"), QString::number(positionMs / 1000.0, 'f', 3));
    }
}

double MediaPlayer::volume() {
    bool ok = false;
    const double value = playerProperty(QStringLiteral("volume")).value_or(QString()).toDouble(&ok);
    return ok ? value : 0.0;
}

std::optional<double> MediaPlayer::positionMs() {
    bool ok = false;
    const double seconds = playerProperty(QStringLiteral("time-pos")).value_or(QString()).toDouble(&ok);
    return ok && std::isfinite(seconds) ? std::optional<double>(seconds * 1000.0) : std::nullopt;
}

}  // namespace orvelle
