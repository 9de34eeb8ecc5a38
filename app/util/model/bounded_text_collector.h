#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace orvelle {

// Collects a child's output stream as UTF-8 text (malformed bytes replaced), keeping only the
// first `maxChars` characters: a chatty or runaway child cannot grow the application's memory.
// Chunks may split a character anywhere. Not thread-safe: feed it from one thread.
class BoundedTextCollector {
public:
    static constexpr qsizetype kDefaultMaxChars = 65536;

    explicit BoundedTextCollector(qsizetype maxChars = kDefaultMaxChars);

    void append(const QByteArray& bytes);
    const QString& text() const { return text_; }

private:
    qsizetype maxChars_;
    QStringDecoder decoder_;
    QString text_;
};

}  // namespace orvelle
