#include "timeline/model/transition_timeline_drag_payload.h"

#include <QMimeData>

#include "timeline/model/transition_catalog.h"

namespace orvelle {

void writeTransitionTimelineDragPayload(QMimeData& mime, const TransitionTimelineDragPayload& payload) {
    const std::string_view name = kTimelineTransitionKindNames[static_cast<std::size_t>(payload.kind)];
    mime.setData(QString::fromLatin1(kTransitionTimelineDragMimeType),
                 QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

std::optional<TransitionTimelineDragPayload> readTransitionTimelineDragPayload(const QMimeData& mime) {
    const QString type = QString::fromLatin1(kTransitionTimelineDragMimeType);
    if (!mime.hasFormat(type)) {
        return std::nullopt;
    }
    const QByteArray name = mime.data(type);
    for (const TransitionCatalogEntry& entry : transitionCatalog()) {
        const std::string_view entryName = kTimelineTransitionKindNames[static_cast<std::size_t>(entry.kind)];
        if (name == QByteArrayView(entryName.data(), static_cast<qsizetype>(entryName.size()))) {
            return TransitionTimelineDragPayload{entry.kind};
        }
    }
    return std::nullopt;
}

}  // namespace orvelle
