/*
 * Writes channel values, numbers and failures as text for the harness's output lines. A value is
 * dispatched on the type it holds; maps and lists call back into the same dispatch for their
 * entries, so nested replies come out in full on one pass. Doubles go through one formatter
 * wherever they occur, which keeps a number's form the same at any depth.
 */
#include "main/model/harness_value_text.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

#include "channels/channel_error.h"
#include "core/failure_text.h"

namespace orvelle {

namespace {

// The branch is picked at compile time by entry type: doubles and nested values use their own
// formatters, and the rest are printed as plain integers. An empty list gives "[]".
template <typename T>
QString harnessListText(const std::vector<T>& entries) {
    QStringList parts;
    for (const T& entry : entries) {
        if constexpr (std::is_same_v<T, double>) {
            parts.append(harnessRealText(entry));
        } else if constexpr (std::is_same_v<T, channels::EncodableValue>) {
            parts.append(harnessValueText(entry));
        } else {
            parts.append(QString::number(entry));
        }
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QString harnessRealText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // Plain digits from a millionth up to 1e21, exponent form beyond, as scripts reading the
    // lines expect: "100000.0", never "1e+05".
    const double magnitude = std::fabs(value);
    // Zero is let in by name because it lies below the lower bound and would otherwise take the
    // exponent form.
    if (magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
        // The shortest form of a whole number has no point, so 3.0 first comes out as "3"; the
        // added ".0" keeps it distinct from an integer.
        if (!text.contains(QLatin1Char('.'))) {
            text += QStringLiteral(".0");
        }
        return text;
    }
    QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
    // "1e-07" reads as "1e-7".
    const qsizetype exponent = text.indexOf(QLatin1Char('e')) + 2;
    while (exponent < text.size() - 1 && text.at(exponent) == QLatin1Char('0')) {
        text.remove(exponent, 1);
    }
    return text;
}

// Rethrowing is how the type held by the pointer is found. A channel error gives "code: message";
// a null pointer or another exception drops through to the general failure text.
QString harnessFailureText(const std::exception_ptr& failure) {
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const channels::ChannelError& error) {
        return QString::fromStdString(error.code()) + QStringLiteral(": ") + QString::fromUtf8(error.what());
    } catch (...) {
    }
    return failureText(failure);
}

// Entries appear in the map's own iteration order, and keys and strings are not quoted, so the
// result is for reading and is not JSON.
QString harnessMapText(const channels::EncodableMap& map) {
    QStringList parts;
    for (const auto& [key, value] : map) {
        parts.append(QString::fromStdString(key) + QStringLiteral(": ") + harnessValueText(value));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The cast passes the visit the underlying variant. The last branch takes whatever the earlier
// ones did not, so it must be left with list types only: a new scalar type needs its own branch
// above it.
QString harnessValueText(const channels::EncodableValue& value) {
    return std::visit(
        [](const auto& held) -> QString {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                return QStringLiteral("null");
            } else if constexpr (std::is_same_v<Held, bool>) {
                return held ? QStringLiteral("true") : QStringLiteral("false");
            } else if constexpr (std::is_same_v<Held, double>) {
                return harnessRealText(held);
            } else if constexpr (std::is_same_v<Held, std::string>) {
                return QString::fromStdString(held);
            } else if constexpr (std::is_same_v<Held, channels::EncodableMap>) {
                return harnessMapText(held);
            } else if constexpr (std::is_same_v<Held, int32_t> || std::is_same_v<Held, int64_t>) {
                return QString::number(held);
            } else {
                return harnessListText(held);
            }
        },
        static_cast<const channels::EncodableVariant&>(value));
}

}  // namespace orvelle
