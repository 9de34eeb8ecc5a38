/*
 * Takes names apart and builds names that fit the file system's limit, working on the path text
 * without touching the disk. The temporary path relies on the fitting step, which counts UTF-8
 * bytes but cuts only at grapheme boundaries.
 */
#include "core/path_names.h"

#include <QTextBoundaryFinder>

namespace orvelle {

std::string fileNameFromPath(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string fileStemFromPath(std::string_view path) {
    std::string name = fileNameFromPath(path);
    const auto dot = name.rfind('.');
    // "archive.tar.gz" gives "archive.tar"; a dot at index 0 is no extension.
    if (dot != std::string::npos && dot >= 1) {
        name.resize(dot);
    }
    return name;
}

std::string fileExtensionLabel(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == path.size() - 1) {
        return "unknown";
    }
    return path.mid(dot + 1).toLower().toStdString();
}

QString fitFileName(const QString& stem, const QString& tail) {
    // Negative when the tail alone exceeds the limit; then no character of the stem fits and the
    // tail is returned alone.
    const qsizetype room = kMaxFileNameBytes - tail.toUtf8().size();
    if (stem.toUtf8().size() <= room) {
        return stem + tail;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
    qsizetype kept = 0;
    qsizetype keptBytes = 0;
    // toNextBoundary() gives -1 past the end, which fails next > kept and ends the loop.
    for (qsizetype next = characters.toNextBoundary(); next > kept; next = characters.toNextBoundary()) {
        const qsizetype bytes = QStringView(stem).sliced(kept, next - kept).toUtf8().size();
        if (keptBytes + bytes > room) {
            break;
        }
        keptBytes += bytes;
        kept = next;
    }
    return stem.left(kept) + tail;
}

QString temporarySiblingPath(const QString& target) {
    const qsizetype separator = target.lastIndexOf(QLatin1Char('/'));
    // Without a slash the separator is -1, so the folder part is empty and the whole target is the
    // name.
    return target.left(separator + 1) + fitFileName(target.mid(separator + 1), QStringLiteral(".tmp"));
}

}  // namespace orvelle
