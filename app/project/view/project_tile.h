#pragma once

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QSize>
#include <QString>

#include <optional>
#include <string>

#include "project/model/saved_project_info.h"

namespace orvelle {

// "6 videos • 1 overlay clip • 3/4/2026 2:05 PM": the counts and the save time of a library entry,
// in local time, the same in every system language.
QString projectTileDetailText(const SavedProjectInfo& info);

// The thumbnail of a library tile: the image at `path` scaled to cover `size` and cropped, or a
// null image when there is no path, no file or nothing decodable (the tile then shows a film icon).
// Decoded at about the tile's size, under the reader's allocation limit.
QImage projectTileThumbnail(const std::optional<std::string>& path, QSize size);

// The small film icon a tile shows in place of a picture it does not have.
class ProjectThumbnailFallback : public QLabel {
    Q_OBJECT

public:
    explicit ProjectThumbnailFallback(QWidget* parent = nullptr);
};

// A tile's picture, 72 by 44: the image at the thumbnail path, scaled to cover and cropped, or a
// ProjectThumbnailFallback when there is no path, no file or nothing decodable.
class ProjectThumbnail : public QLabel {
    Q_OBJECT

public:
    static constexpr QSize kSize{72, 44};

    explicit ProjectThumbnail(const std::optional<std::string>& path, QWidget* parent = nullptr);
};

// One entry of the project library in a row: its thumbnail, its name and details (two lines each
// at most), a delete button and an "Open" button. The tile only says which was pressed; the
// dialog asks, deletes or closes. With `keptBecause` the entry cannot be deleted from here: its
// delete button is off, and pointing at it tells why.
class ProjectTile : public QFrame {
    Q_OBJECT

public:
    explicit ProjectTile(SavedProjectInfo info, std::optional<QString> keptBecause = std::nullopt,
                         QWidget* parent = nullptr);

    const SavedProjectInfo& info() const { return info_; }

signals:
    void openPressed();
    void deletePressed();

private:
    SavedProjectInfo info_;
};

}  // namespace orvelle
