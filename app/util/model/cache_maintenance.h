#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace orvelle {

// One cache folder under the application-data folder and its budget.
struct CacheBudget {
    const char* folder;
    int64_t limitMiB;
    const char* extension;  // of the digest-named files that count and may be deleted
};

// Trimmed in this order by every pass.
inline constexpr std::array<CacheBudget, 6> kCacheBudgets{{
    {"telemetry_cache", 1024, "json"},
    {"insta360_telemetry_cache", 256, "json"},
    {"timeline_filmstrips", 250, "jpg"},
    {"map_cache", 256, "tile"},
    {"waveform_cache", 128, "json"},
    {"timeline_thumbnails", 128, "jpg"},
}};

inline constexpr int kCacheMaintenanceIntervalMs = 120'000;

// Keeps the caches under the application-data folder within their budgets: oldest files first,
// never a pinned file, never one written in the last two minutes, never anything but a regular
// file with a digest name directly in a cache folder, never through a link. The temporary file a
// killed writer left ("<digest>.<extension>.tmp") counts as well and goes once it is an hour
// old. A pass runs at start and every 120 s, and ends by sweeping what killed exports left in the
// folders they wrote to.
//
// One instance, created by the application and passed to its users. Passes run on the UI thread;
// each folder is listed on a worker that gets only copies. Pins may be taken and released on any
// thread.
class CacheMaintenance : public QObject {
    Q_OBJECT

public:
    // Microseconds since the epoch.
    using Clock = std::function<int64_t()>;

    explicit CacheMaintenance(QObject* parent = nullptr);
    CacheMaintenance(Clock nowUs, QObject* parent = nullptr);
    ~CacheMaintenance() override;

    // Starts the periodic pass (once) and runs a pass now.
    void start();

    // One pass over kCacheBudgets; dropped (answers at once) while another pass runs.
    QFuture<void> trimAll();
    bool isTrimming() const { return trimming_; }

    // Trims one folder to `limitBytes`, deleting at most 256 files. Files matching
    // `leftoverPattern` (when given) count too and go once they are an hour old. Never fails: a
    // folder that cannot be scanned, or is a link, is left alone.
    QFuture<void> trimDirectory(const QString& folder, int64_t limitBytes, const QString& pattern,
                                const QString& leftoverPattern = QString());

    // Deletes the temporary siblings an export killed mid-file left (".orvelle-<name>-<random>.tmp",
    // regular files more than a day old) in the folders the program recorded exporting into, and
    // nothing else. Never fails. Runs at the end of every pass.
    QFuture<void> sweepExportLeftovers(const QStringList& folders);

    // Pins `file` while it is read; the answer releases this pin (once, however often it is called).
    [[nodiscard]] std::function<void()> retainFile(const QString& file);
    bool isRetained(const QString& file) const;

private:
    struct Pins;

    QFuture<void> trimFrom(std::size_t budgetIndex);
    QSet<QString> pinnedKeys() const;

    Clock nowUs_;
    std::shared_ptr<Pins> pins_;
    QTimer* timer_ = nullptr;
    bool trimming_ = false;
};

}  // namespace orvelle
