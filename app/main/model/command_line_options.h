#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace orvelle {

// The five ways the diagnostic harness options are found on a command line. Some options are
// looked up in whole arguments, others in the words of every argument (each argument split at
// its blanks), so several flags and numbers may share one argument while a path keeps its blanks.
class CommandLineOptions {
public:
    explicit CommandLineOptions(QStringList arguments);

    // The rest of the first argument that begins with `option`; later ones are ignored, even when
    // the first one has an empty value. None when no argument begins with it.
    std::optional<QString> firstArgumentValue(const QString& option) const;

    // The first value, trimmed, of the arguments beginning with `option` that is not empty.
    std::optional<QString> firstNonEmptyArgumentValue(const QString& option) const;

    // True when some whole argument equals `option` exactly.
    bool hasArgument(const QString& option) const;

    // True when some word equals `option` exactly.
    bool hasWord(const QString& option) const;

    // The first word beginning with `option` whose rest reads as an integer above 0.
    std::optional<int64_t> firstPositiveIntegerWord(const QString& option) const;

    // The first word beginning with `option` whose rest reads as a finite number, 0 or above.
    std::optional<double> firstNonNegativeNumberWord(const QString& option) const;

    // The first word beginning with `option` whose rest reads as a finite number of either sign.
    std::optional<double> firstNumberWord(const QString& option) const;

private:
    template <typename Reader>
    auto firstWordValue(const QString& option, Reader read) const -> decltype(read(QString()));

    QStringList arguments_;
    QStringList words_;
};

// A text read as a whole integer (blanks around it allowed); none when unreadable or out of range.
std::optional<int64_t> readCommandLineInteger(const QString& text);
std::optional<int> readCommandLineInt32(const QString& text);

// A text read as a finite decimal number (blanks around it allowed); none when unreadable.
std::optional<double> readCommandLineNumber(const QString& text);

}  // namespace orvelle
