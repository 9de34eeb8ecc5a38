#include "project/model/save_failure_texts.h"

namespace orvelle {

namespace {

// The reason as the middle of a sentence: trimmed, without its own closing full stop, and never
// empty (a failure without a text still has to read as one).
QString reasonInSentence(const QString& reason) {
    QString text = reason.trimmed();
    while (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text.isEmpty() ? QStringLiteral("the project file could not be written") : text;
}

}  // namespace

QString saveFailedMessage(const QString& reason) {
    return QStringLiteral("Could not save the project: ") + reasonInSentence(reason) + QStringLiteral(".");
}

QString unsavedProjectQuestion(const QString& reason, const QString& consequence) {
    return QStringLiteral("Your current project could not be saved: ") + reasonInSentence(reason) +
           QStringLiteral(". ") + consequence;
}

}  // namespace orvelle
