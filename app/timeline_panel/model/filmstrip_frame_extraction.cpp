/*
 * Decides whether a freshly written picture may take its tile's name: the part file must end in
 * the JPEG end marker before it replaces the tile, and the returned flags are then read back from
 * disk.
 */
#include "timeline_panel/model/filmstrip_frame_extraction.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace orvelle {

QString filmstripPartPath(const QString& tilePath) {
    return tilePath + QStringLiteral(".part");
}

bool isCompleteJpegFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() < 4 || !file.open(QIODevice::ReadOnly)) return false;
    if (!file.seek(file.size() - 2)) return false;
    const QByteArray end = file.read(2);
    return end.size() == 2 && static_cast<unsigned char>(end[0]) == 0xFF && static_cast<unsigned char>(end[1]) == 0xD9;
}

std::vector<bool> settleFilmstripParts(const QStringList& tilePaths, bool accept) {
    std::vector<bool> flags(static_cast<std::size_t>(tilePaths.size()), false);
    for (qsizetype i = 0; i < tilePaths.size(); ++i) {
        const QString& tile = tilePaths[i];
        const QString part = filmstripPartPath(tile);
        if (accept && isCompleteJpegFile(part)) {
            // QFile::rename does not overwrite an existing file, so an older tile has to go first.
            QFile::remove(tile);
            QFile::rename(part, tile);
        }
        QFile::remove(part);
        // The flag tells what is on disk, not whether this part was accepted: an older tile still
        // gives true after its new part was rejected.
        const QFileInfo written(tile);
        flags[static_cast<std::size_t>(i)] = written.isFile() && written.size() > 0;
    }
    return flags;
}

bool isRegularSourceFile(const QString& path) {
    if (path.isEmpty()) return false;
    std::error_code error;
    // The error_code overload makes a missing or unreadable path answer false instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), error);
}

}  // namespace orvelle
