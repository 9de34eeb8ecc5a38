/*
 * Builds one row of a project list: a cropped thumbnail or a movie glyph, the name, a detail line,
 * and buttons for delete and open. The image is decoded while the tile is constructed, on the UI
 * thread. The tile changes no project itself; it passes button presses on as signals and leaves
 * the action to its owner.
 */
#include "project/view/project_tile.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "project/view/dialog_parts.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

namespace {

QString projectTileCounted(int64_t count, const char* word) {
    // A count of 1 gives "1 video"; 0 and 2 give "0 videos" and "2 videos".
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(word)).arg(count == 1 ? "" : "s");
}

}  // namespace

QString projectTileDetailText(const SavedProjectInfo& info) {
    // The C locale fixes the wording whatever the system language; a local time of 14:07 reads
    // "2:07 PM".
    const QString when = QLocale::c().toString(info.updatedAt.toLocalTime(), QStringLiteral("M/d/yyyy h:mm AP"));
    return projectTileCounted(info.videoCount, "video") + QStringLiteral(" \u2022 ") +
           projectTileCounted(info.overlayClipCount, "overlay clip") + QStringLiteral(" \u2022 ") + when;
}

// Returns an image of exactly the given size, or a null one when the path is absent, empty, not a
// file or cannot be decoded.
QImage projectTileThumbnail(const std::optional<std::string>& path, QSize size) {
    if (!path || path->empty()) {
        return {};
    }
    const QString file = QString::fromStdString(*path);
    if (!QFileInfo(file).isFile()) {
        return {};
    }
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        // Decode straight at the smallest size that still covers the tile.
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Scales again because the decoded image may not fit yet: its size may have been unknown
    // beforehand, or the auto transform may have swapped its sides. The middle is then cut out.
    // For a 100 x 50 tile, a 400 x 400 picture becomes 100 x 100 and is cropped from (0, 25).
    image = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image.copy((image.width() - size.width()) / 2, (image.height() - size.height()) / 2, size.width(),
                      size.height());
}

ProjectThumbnailFallback::ProjectThumbnailFallback(QWidget* parent)
    : QLabel(theme::iconText(theme::glyph::movie), parent) {
    setObjectName(QStringLiteral("projectThumbnailFallback"));
    setTextFormat(Qt::PlainText);
    setFont(theme::materialIconFont(24));
    setAlignment(Qt::AlignCenter);
    setFixedSize(ProjectThumbnail::kSize);
}

// Sets a pixmap when the image could be read; otherwise a fallback label of the same fixed size
// fills the space, so tiles line up either way.
ProjectThumbnail::ProjectThumbnail(const std::optional<std::string>& path, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("projectThumbnail"));
    setFixedSize(kSize);
    const QImage image = projectTileThumbnail(path, kSize);
    if (image.isNull()) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ProjectThumbnailFallback(this));
    } else {
        setPixmap(QPixmap::fromImage(image));
    }
}

// The info parameter is moved into info_ first, so everything below must read the member.
ProjectTile::ProjectTile(SavedProjectInfo info, std::optional<QString> keptBecause, QWidget* parent)
    : QFrame(parent), info_(std::move(info)) {
    setObjectName(QStringLiteral("projectTile"));
    auto* row = new QHBoxLayout(this);
    row->addWidget(new ProjectThumbnail(info_.thumbnailPath, this));
    auto* texts = new QVBoxLayout();
    texts->addWidget(new ElidedTextLabel(QString::fromStdString(info_.name), 2, this));
    texts->addWidget(new ElidedTextLabel(projectTileDetailText(info_), 2, this));
    row->addLayout(texts, 1);
    auto* remove = iconButton(theme::glyph::deleteGlyph, QStringLiteral("Delete project"), this);
    remove->setObjectName(QStringLiteral("projectTileDelete"));
    if (keptBecause) {
        // Off rather than refusing on a click: a button that looks ready and then only flashes a
        // notice far below it reads as one that does nothing.
        remove->setEnabled(false);
        // Replaces the "Delete project" tooltip with the reason the button is off.
        remove->setToolTip(*keptBecause);
    }
    connect(remove, &QToolButton::clicked, this, &ProjectTile::deletePressed);
    row->addWidget(remove);
    auto* open = new QPushButton(QStringLiteral("Open"), this);
    open->setObjectName(QStringLiteral("projectTileOpen"));
    connect(open, &QPushButton::clicked, this, &ProjectTile::openPressed);
    row->addWidget(open);
}

}  // namespace orvelle
