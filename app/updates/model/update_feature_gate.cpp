#include "updates/model/update_feature_gate.h"

#include <QRegularExpression>

namespace orvelle {

QFuture<bool> NoUpdateStatus::installUpdate() {
    return QtFuture::makeReadyFuture(false);
}

bool UpdateFeatureGates::shouldShowWhatsNew(const QString& runningVersion) const {
    const std::optional<UpdateStatusSummary> status = lastStatus();
    return status && status->latestVersion == runningVersion && status->releaseNotes &&
           lastSeenWhatsNewVersion() != runningVersion;
}

namespace {

QString blankReleaseNoteMarks(QString text) {
    for (QChar& character : text) {
        if (QStringView(u"`*_#>-").contains(character)) {
            character = QLatin1Char(' ');
        }
    }
    return text;
}

}  // namespace

QString cleanReleaseNotesMarkdown(const QString& markdown) {
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]+)\]\(([^)]+)\))"));
    static const QRegularExpression space(QStringLiteral(R"(\s+)"));
    QString text = markdown.left(kReleaseNotesMaxChars);
    text.replace(tag, QStringLiteral(" "));
    // The marks are blanked everywhere but in link addresses, which are shown as written.
    QString joined;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator links = link.globalMatch(text); links.hasNext();) {
        const QRegularExpressionMatch match = links.next();
        joined += blankReleaseNoteMarks(text.mid(from, match.capturedStart() - from));
        joined +=
            blankReleaseNoteMarks(match.captured(1)) + QStringLiteral(" (") + match.captured(2) + QStringLiteral(")");
        from = match.capturedEnd();
    }
    joined += blankReleaseNoteMarks(text.mid(from));
    joined.replace(space, QStringLiteral(" "));
    return joined.trimmed();
}

}  // namespace orvelle
