/*
 * Finds options on a command line by exact match or by prefix. The constructor keeps the arguments
 * whole and also splits them into words; text lookups use the whole arguments, number lookups the
 * words. The number lookups share firstWordValue and differ in the reader they give it, built on
 * the free functions at the end.
 */
#include "main/model/command_line_options.h"

#include <cmath>
#include <limits>

namespace orvelle {

CommandLineOptions::CommandLineOptions(QStringList arguments) : arguments_(std::move(arguments)) {
    for (const QString& argument : arguments_) {
        // "--a --n=5" gives two words, but "--dir=/my files" is cut as well, so values with blanks
        // must be looked up in the whole arguments.
        words_ += argument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
}

std::optional<QString> CommandLineOptions::firstArgumentValue(const QString& option) const {
    for (const QString& argument : arguments_) {
        if (argument.startsWith(option)) {
            // Only the prefix is compared, so `option` should include its separator: "--n" would
            // also match "--name=x" and return "ame=x".
            return argument.mid(option.size());
        }
    }
    return std::nullopt;
}

std::optional<QString> CommandLineOptions::firstNonEmptyArgumentValue(const QString& option) const {
    for (const QString& argument : arguments_) {
        if (argument.startsWith(option)) {
            QString value = argument.mid(option.size()).trimmed();
            if (!value.isEmpty()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

bool CommandLineOptions::hasArgument(const QString& option) const {
    return arguments_.contains(option);
}

bool CommandLineOptions::hasWord(const QString& option) const {
    return words_.contains(option);
}

template <typename Reader>
auto CommandLineOptions::firstWordValue(const QString& option, Reader read) const -> decltype(read(QString())) {
    for (const QString& word : words_) {
        if (word.startsWith(option)) {
            // A word the reader refuses does not end the search: with "--n=x --n=5" the result is
            // 5.
            if (auto value = read(word.mid(option.size()))) {
                return value;
            }
        }
    }
    return std::nullopt;
}

std::optional<int64_t> CommandLineOptions::firstPositiveIntegerWord(const QString& option) const {
    return firstWordValue(option, [](const QString& text) -> std::optional<int64_t> {
        auto value = readCommandLineInteger(text);
        return value && *value > 0 ? value : std::nullopt;
    });
}

std::optional<double> CommandLineOptions::firstNonNegativeNumberWord(const QString& option) const {
    return firstWordValue(option, [](const QString& text) -> std::optional<double> {
        auto value = readCommandLineNumber(text);
        return value && *value >= 0.0 ? value : std::nullopt;
    });
}

std::optional<double> CommandLineOptions::firstNumberWord(const QString& option) const {
    return firstWordValue(option, readCommandLineNumber);
}

std::optional<int64_t> readCommandLineInteger(const QString& text) {
    bool ok = false;
    // Base 10 is fixed, so "0x10" is refused, as is "12.5".
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

std::optional<int> readCommandLineInt32(const QString& text) {
    const auto value = readCommandLineInteger(text);
    // Checked before the cast, so 3000000000 gives none and not a wrapped number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<double> readCommandLineNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace orvelle
