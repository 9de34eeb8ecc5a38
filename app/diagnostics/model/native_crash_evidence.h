#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "diagnostics/model/failure_tags.h"

namespace orvelle {

struct NativeCrashEvidenceOptions {
    QString journalProgram = QStringLiteral("journalctl");  // tests put a script in its place
    QString programPath;  // the program whose crashes count; empty: this process's program
    std::chrono::milliseconds exitTimeout{8000};
};

// Crashes of this program that only the operating system saw: systemd-coredump's entries in the
// journal. The query runs journalctl with an argument list (never a shell) on a short-lived
// worker and keeps no state; every failure inside it (no journalctl, an error exit, more than
// 8 s, more than 32 KiB of output, output that is not JSON) gives no rows.
class NativeCrashEvidence {
public:
    static constexpr std::size_t largestOutputBytes = 32768;
    static constexpr std::size_t maxRows = 5;
    static constexpr int journalEntries = 100;
    static constexpr int64_t lookbackMs = 1209600LL * 1000;
    // The journal's message id of systemd-coredump's "process dumped core" entries.
    static constexpr const char* coredumpMessageId = "fc2e22bc6ee647b6b90729ab34a250b1";

    explicit NativeCrashEvidence(NativeCrashEvidenceOptions options = {});

    // The OS-crash tag maps of this program's crashes since `sinceMs` (Unix milliseconds), newest
    // first, at most five. Fails only when the worker cannot be started.
    QFuture<std::vector<FailureTags>> collect(int64_t sinceMs) const;

    // The query itself, on the calling thread (collect runs it on a worker).
    std::vector<FailureTags> query(int64_t sinceMs) const;

    // journalctl's arguments for entries since `sinceMs`.
    QStringList journalArguments(int64_t sinceMs) const;

    static int64_t lookbackStart(int64_t nowMs) { return nowMs - lookbackMs; }
    static FailureTags toTags(const Json& row, std::string_view sourceName);
    // The text of `bytes` (UTF-8, malformed sequences replaced), or empty past 32 KiB.
    static std::string readProcessOutput(const QByteArray& bytes);
    // The rows of journalctl's JSON output (one entry object a line): "code" (the signal as 8
    // hexadecimal digits), "module" and "offset" from the message's first frame line, "version"
    // when the entry has one. At most five; lines that are not JSON objects are skipped.
    static std::vector<Json> journalRows(std::string_view output);

private:
    NativeCrashEvidenceOptions options_;
};

}  // namespace orvelle
