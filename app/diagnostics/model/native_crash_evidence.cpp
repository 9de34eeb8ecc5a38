/*
 * Asks the systemd journal for core dumps of one program and turns the answer into crash tags. A
 * query starts journalctl, gathers its output under a time and a size limit, then splits the text
 * into lines, parses each as a JSON entry, reduces it to a small row and hands the row to the tag
 * rules. A result counts only when the process ended by itself with exit code 0; otherwise the
 * partial output is dropped. The options are the only state, and they are copied into the worker.
 */
#include "diagnostics/model/native_crash_evidence.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtConcurrent>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

#include "core/json_text.h"

namespace orvelle {

namespace {

// "#0  0x00007f3a1c2b3c4d raise (libc.so.6 + 0x3c5c9)": the module and the offset in it.
const QRegularExpression& frameLinePattern() {
    // MultilineOption lets ^ and $ match at every line of the message, since the frame line stands
    // in the middle of a longer text. The first match is the one used.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*#0\\s+0x[0-9a-fA-F]+\\s+.*\\(([^()\\s]+) \\+ (0x[0-9a-fA-F]+)\\)\\s*$"),
        QRegularExpression::MultilineOption);
    return pattern;
}

std::optional<std::string> textField(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) {
        return std::nullopt;  // journalctl writes binary or oversized fields as arrays or null
    }
    return found->get<std::string>();
}

// A field that is absent or does not parse leaves its key out, so a row may be an empty object.
Json rowOf(const Json& entry) {
    Json row = Json::object();
    if (const auto signal = textField(entry, "COREDUMP_SIGNAL")) {
        bool ok = false;
        const uint number = QString::fromStdString(*signal).toUInt(&ok);
        if (ok) {
            char code[16];
            // Signal "11" becomes "0000000b"; eight digits hold any 32-bit value, and the buffer
            // has room for them and the terminator.
            std::snprintf(code, sizeof code, "%08x", number);
            row["code"] = code;
        }
    }
    if (const auto message = textField(entry, "MESSAGE")) {
        const auto match = frameLinePattern().match(QString::fromStdString(*message));
        if (match.hasMatch()) {
            row["module"] = match.captured(1).toStdString();
            row["offset"] = match.captured(2).toStdString();
        }
    }
    if (const auto version = textField(entry, "COREDUMP_PACKAGE_VERSION")) {
        row["version"] = *version;
    }
    return row;
}

}  // namespace

NativeCrashEvidence::NativeCrashEvidence(NativeCrashEvidenceOptions options) : options_(std::move(options)) {}

QFuture<std::vector<FailureTags>> NativeCrashEvidence::collect(int64_t sinceMs) const {
    // The lambda holds a copy of this object, so the original may be destroyed while the worker
    // still runs.
    return QtConcurrent::run([evidence = *this, sinceMs] { return evidence.query(sinceMs); });
}

QStringList NativeCrashEvidence::journalArguments(int64_t sinceMs) const {
    const QString program =
        options_.programPath.isEmpty() ? QCoreApplication::applicationFilePath() : options_.programPath;
    // Newest entries come first, so the row limit in journalRows keeps the latest crashes. The
    // start is cut to whole seconds: 1700000000999 gives @1700000000, which may let in entries
    // slightly older than asked. The two field matches at the end must both hold for an entry.
    return {QStringLiteral("--output=json"),
            QStringLiteral("--output-fields=COREDUMP_SIGNAL,COREDUMP_PACKAGE_VERSION,MESSAGE"),
            QStringLiteral("--no-pager"),
            QStringLiteral("--quiet"),
            QStringLiteral("--reverse"),
            QStringLiteral("--lines=%1").arg(journalEntries),
            QStringLiteral("--since=@%1").arg(sinceMs / 1000),
            QStringLiteral("MESSAGE_ID=%1").arg(QLatin1String(coredumpMessageId)),
            QStringLiteral("COREDUMP_EXE=%1").arg(program)};
}

std::vector<FailureTags> NativeCrashEvidence::query(int64_t sinceMs) const {
    QProcess process;
    process.setProgram(options_.journalProgram);
    process.setArguments(journalArguments(sinceMs));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, and gone with us: a journal query never outlives the program.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start();
    QByteArray output;
    bool tooLong = false;
    bool ended = false;
    if (process.waitForStarted(static_cast<int>(options_.exitTimeout.count()))) {
        QDeadlineTimer deadline(options_.exitTimeout);
        while (!tooLong) {
            // The end of the process is tested before the deadline, so a query that finished in
            // time is not discarded because the clock ran out meanwhile.
            if (process.state() == QProcess::NotRunning) {
                ended = true;
                break;
            }
            if (deadline.hasExpired()) {
                break;
            }
            // Qt takes a negative wait as no limit, hence the floor of 1 ms.
            process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
            output += process.readAllStandardOutput();
            tooLong = static_cast<std::size_t>(output.size()) > largestOutputBytes;
        }
        // Picks up what was still buffered when the process ended. This read is not tested against
        // the limit here; readProcessOutput turns a text that has grown too long into an empty
        // one, which gives no rows.
        output += process.readAllStandardOutput();
    }
    if (process.state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // A program that could not be started also arrives here, not running but with `ended` still
    // false.
    if (!ended || tooLong || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    std::vector<FailureTags> rows;
    for (const Json& row : journalRows(readProcessOutput(output))) {
        rows.push_back(toTags(row, nativeCrashSourceLinux));
    }
    return rows;
}

FailureTags NativeCrashEvidence::toTags(const Json& row, std::string_view sourceName) {
    return nativeCrashRowTags(row, sourceName);
}

std::string NativeCrashEvidence::readProcessOutput(const QByteArray& bytes) {
    // Exactly 32768 bytes still pass. Longer output is dropped whole, not cut.
    if (static_cast<std::size_t>(bytes.size()) > largestOutputBytes) {
        return {};
    }
    return QString::fromUtf8(bytes).toStdString();
}

std::vector<Json> NativeCrashEvidence::journalRows(std::string_view output) {
    std::vector<Json> rows;
    std::size_t start = 0;
    // Without a final newline `end` is the text's size and `start` becomes one more, which ends
    // the loop.
    while (start < output.size() && rows.size() < maxRows) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        if (const std::optional<Json> entry = parseJsonObjectText(line)) {
            // An entry with none of the wanted fields still adds an empty row and counts towards
            // the limit.
            rows.push_back(rowOf(*entry));
        }
    }
    return rows;
}

}  // namespace orvelle
