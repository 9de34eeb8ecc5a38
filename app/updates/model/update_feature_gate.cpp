/*
 * Turns the update service's JSON into gates and release notes, decides when What's New is due,
 * and flattens Markdown to one line of text. Parsing is strict about text members but lenient
 * about the bullet list. Both Markdown forms share the same first and last steps, and differ in
 * whether links are resolved before or after the marks are blanked, which decides what happens to
 * an address.
 */
#include "updates/model/update_feature_gate.h"

#include <QRegularExpression>

#include <stdexcept>

#include "core/json_read.h"

namespace orvelle {

namespace {

// A missing member reads as empty text, while one of the wrong type throws.
QString textOrEmpty(const Json& object, std::string_view key) {
    return QString::fromStdString(strictText(object, key, std::string()));
}

}  // namespace

UpdateFeatureGate UpdateFeatureGate::fromJson(const Json& object) {
    // A missing name reads as empty, matches no feature and so ends in the exception below.
    const std::string name = strictText(object, "feature", std::string());
    const std::optional<UpdateFeature> feature = enumFromNameOrNull<UpdateFeature>(Json(name), updateFeatureNames);
    if (!feature) {
        throw std::invalid_argument("Unsupported update feature gate: " + name);
    }
    (void)strictTextOrNull(object, "minVersion");  // must be text when present; not used
    UpdateFeatureGate gate{*feature};
    gate.blocked = isTrueMember(object, "blocked");
    if (const std::optional<std::string> reason = strictTextOrNull(object, "reason")) {
        gate.reason = QString::fromStdString(*reason);
    }
    return gate;
}

UpdateReleaseNotes UpdateReleaseNotes::fromJson(const Json& object) {
    UpdateReleaseNotes notes;
    notes.title = textOrEmpty(object, "title");
    notes.markdown = textOrEmpty(object, "markdown");
    notes.changelogUrl = textOrEmpty(object, "changelogUrl");
    const Json& bullets = jsonMember(object, "bullets");
    // Anything but a list leaves the bullets empty without an error, and elements that are not
    // text are skipped: [" Faster export ", 7, " "] yields the single bullet "Faster export".
    if (bullets.is_array()) {
        for (const Json& bullet : bullets) {
            if (!bullet.is_string()) {
                continue;
            }
            const QString text = QString::fromStdString(bullet.get<std::string>()).trimmed();
            if (!text.isEmpty()) {
                notes.bullets.push_back(text);
            }
        }
    }
    return notes;
}

QFuture<bool> NoUpdateStatus::installUpdate() {
    return QtFuture::makeReadyFuture(false);
}

bool UpdateFeatureGates::shouldShowWhatsNew(const QString& runningVersion) const {
    const std::optional<UpdateStatusSummary> status = lastStatus();
    // A last seen version of none differs from every version, so a user who has never seen any
    // notes gets them.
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

// The steps both plain-text forms share: the cap, then every tag-like run as one blank.
QString withoutTags(const QString& markdown) {
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    // Cutting first bounds the work of the expressions that follow. A tag split by the cut has
    // lost its ">" and is not matched as a tag.
    QString text = markdown.left(kReleaseNotesMaxChars);
    text.replace(tag, QStringLiteral(" "));
    return text;
}

// And at the end: every run of white space as one blank, the ends trimmed.
QString collapsedWhiteSpace(QString text) {
    static const QRegularExpression space(QStringLiteral(R"(\s+)"));
    text.replace(space, QStringLiteral(" "));
    return text.trimmed();
}

}  // namespace

QString cleanReleaseNotesMarkdown(const QString& markdown) {
    // Group 1 is the link's text and group 2 its address.
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]+)\]\(([^)]+)\))"));
    const QString text = withoutTags(markdown);
    // The marks are blanked everywhere but in link addresses, which are shown as written.
    QString joined;
    // The end of the last link handled; the text from here to the next link is still to be
    // blanked.
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator links = link.globalMatch(text); links.hasNext();) {
        const QRegularExpressionMatch match = links.next();
        joined += blankReleaseNoteMarks(text.mid(from, match.capturedStart() - from));
        // "**New** [my_doc](a_b)" ends as "New my doc (a_b)": the text loses its underscore and
        // the address keeps it.
        joined +=
            blankReleaseNoteMarks(match.captured(1)) + QStringLiteral(" (") + match.captured(2) + QStringLiteral(")");
        from = match.capturedEnd();
    }
    // The rest after the last link, or the whole text when there was none.
    joined += blankReleaseNoteMarks(text.mid(from));
    return collapsedWhiteSpace(joined);
}

QString markdownSummary(const QString& markdown) {
    static const QRegularExpression link(QStringLiteral(R"(\[[^\]]+\]\(([^)]+)\))"));
    // The marks go first, so a link's target loses them too; then the link is its target.
    QString text = blankReleaseNoteMarks(withoutTags(markdown));
    // The same "**New** [my_doc](a_b)" ends here as "New a b", since the underscore was blanked
    // before the link was matched.
    text.replace(link, QStringLiteral("\\1"));
    return collapsedWhiteSpace(text);
}

}  // namespace orvelle
