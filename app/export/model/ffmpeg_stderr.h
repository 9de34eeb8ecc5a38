#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace orvelle {

// Appends `chunk` to `text`, keeping only the last 65,536 characters: a long run's error output
// cannot grow without bound, and its end, where FFmpeg says what went wrong, is kept.
void appendStderrTail(QString& text, const QString& chunk);

// The last 500 characters of `text` (all of it when shorter): what failure messages quote.
QString stderrTail(const QString& text);

// FFmpeg's error output as it arrives: decoded as UTF-8 with malformed bytes replaced (a file name
// in the output need not be UTF-8), kept through appendStderrTail.
class StderrTail {
public:
    void append(const QByteArray& bytes) { appendStderrTail(text_, decoder_.decode(bytes)); }
    const QString& text() const { return text_; }

private:
    QStringDecoder decoder_{QStringDecoder::Utf8};
    QString text_;
};

}  // namespace orvelle
