/*
 * Keeps one small JSON file per run that shows the last stage the program reached and its resource
 * use at that moment. The constructor prepares the folder, thins out records of ended processes
 * and settles this run's path. Each writeStage call then builds one line and replaces the file's
 * content with it. An empty recordPath_ means that recording is off, and writeStage returns at
 * once.
 */
#include "main/diagnostics_session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "channels/user_folders.h"
#include "main/durable_file_write.h"
#include "main/process_counters.h"

#ifndef ORVELLE_APP_VERSION
#error "ORVELLE_APP_VERSION is set by the build"
#endif

namespace orvelle::runner {

namespace {

namespace fs = std::filesystem;

// 100-nanosecond steps between 1601-01-01 and 1970-01-01, both UTC.
constexpr uint64_t fileTimeAtUnixEpoch = 116444736000000000ULL;

// Counts 100-nanosecond steps since 1601: one second after the Unix epoch is 116444736010000000.
uint64_t fileTimeNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fileTimeAtUnixEpoch +
           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100);
}

// The process id of a record or of its ".tmp" sibling, or nothing for any other name. Ids too
// large for 32 bits are not ours: such a file is left alone like any foreign file.
std::optional<uint64_t> recordProcessId(const std::string& fileName) {
    // Only the process id is captured for use; the time before it is merely matched.
    // "session-5-42.json.tmp" gives 42.
    static const std::regex pattern("session-[0-9]+-([0-9]+)\\.json(\\.tmp)?");
    std::smatch match;
    if (!std::regex_match(fileName, match, pattern)) {
        return std::nullopt;
    }
    const std::string digits = match[1].str();
    uint32_t processId = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), processId);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return processId;
}

// Writes the comma first, so a counter can only follow another member. A counter without a value
// becomes null, which keeps the key in the line.
void appendCounter(std::string& line, const char* key, const std::optional<uint64_t>& value) {
    line += ",\"";
    line += key;
    line += "\":";
    line += value ? std::to_string(*value) : std::string("null");
}

}  // namespace

DiagnosticsSession::DiagnosticsSession(const std::string& folder) : folder_(folder) {
    if (folder_.empty()) {
        return;
    }
    try {
        std::error_code error;
        fs::create_directories(folder_, error);
        if (error || !fs::is_directory(folder_, error)) {
            // Leaves recordPath_ empty, which turns recording off for this run.
            return;
        }
        pruneStaleRecords();
        // The time makes names sort by start, and the process id lets a later run check whether
        // this one has ended.
        recordPath_ = (fs::path(folder_) / ("session-" + std::to_string(fileTimeNow()) + "-" +
                                            std::to_string(static_cast<long long>(getpid())) + ".json"))
                          .string();
        openedAt_ = std::chrono::steady_clock::now();
    } catch (...) {
        // Records are a diagnostic aid: without them the program still starts.
        recordPath_.clear();
    }
}

std::string DiagnosticsSession::defaultFolder() {
    return (fs::path(channels::localOrvelleFolder().toStdString()) / "diagnostics").string();
}

// One unreadable entry or stray name only leaves that entry alone; it never keeps this run, or
// any later one, from writing its own record.
void DiagnosticsSession::pruneStaleRecords() const {
    std::vector<std::string> stale;
    std::error_code error;
    // The error_code overloads report a failure without throwing. A failed increment ends the
    // walk, and the records gathered until then are still pruned.
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code statusError;
        if (!entry->is_regular_file(statusError) || statusError) {
            continue;
        }
        const std::optional<uint64_t> processId = recordProcessId(entry->path().filename().string());
        if (processId && processHasEnded(*processId)) {
            stale.push_back(entry->path().string());
        }
    }
    // The paths share their folder and prefix, and the times have the same number of digits, so
    // text order is age order. With 5 more than staleRecordsKept, the 5 oldest go. A ".tmp"
    // sibling counts as an entry of its own.
    std::sort(stale.begin(), stale.end());
    const size_t excess = stale.size() > staleRecordsKept ? stale.size() - staleRecordsKept : 0;
    for (size_t index = 0; index < excess; ++index) {
        // A file that cannot be removed is left for a later run to try again.
        std::error_code ignored;
        fs::remove(stale[index], ignored);
    }
}

std::string DiagnosticsSession::recordLine(SessionStage stage) const {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char utcText[32];
    std::snprintf(utcText, sizeof utcText, "%04u-%02u-%02uT%02u:%02u:%02uZ", static_cast<unsigned>(utc.tm_year + 1900),
                  static_cast<unsigned>(utc.tm_mon + 1), static_cast<unsigned>(utc.tm_mday),
                  static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
                  static_cast<unsigned>(utc.tm_sec));
    // The steady clock is not moved by changes to the system time, so the uptime stays right even
    // when `utc` jumps.
    const auto uptime = std::chrono::steady_clock::now() - openedAt_;
    const ProcessCounters counters = readOwnProcessCounters();

    // The version is joined in at compile time as a string literal and is not escaped, so it must
    // not contain quotes or backslashes.
    std::string line = "{\"schemaVersion\":1,\"appVersion\":\"" ORVELLE_APP_VERSION "\",\"stage\":\"";
    line += sessionStageName(stage);
    line += "\",\"utc\":\"";
    line += utcText;
    line += "\",\"uptimeMs\":";
    line += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(uptime).count());
    appendCounter(line, "privateBytes", counters.privateBytes);
    appendCounter(line, "workingSetBytes", counters.workingSetBytes);
    appendCounter(line, "handleCount", counters.handleCount);
    line += "}\n";
    return line;
}

void DiagnosticsSession::writeStage(SessionStage stage) const noexcept {
    if (recordPath_.empty()) {
        return;
    }
    try {
        const std::string line = recordLine(stage);
        // This name also matches the pattern in recordProcessId, so a temporary file left by an
        // ended run is pruned along with the records.
        const std::string temporaryPath = recordPath_ + ".tmp";
        replaceFileDurably(recordPath_.c_str(), temporaryPath.c_str(), folder_.c_str(), line.data(), line.size());
    } catch (...) {
        // A stage that cannot be recorded must never change how the program starts or stops.
    }
}

}  // namespace orvelle::runner
