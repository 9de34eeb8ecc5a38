/*
 * Keeps the cache folders within their size budgets and clears old leftovers of exports. A pass
 * takes the budgets one after another: each folder is scanned on a pool thread, then trimmed back
 * on this object's thread, and the export folders come last. The flag trimming_ allows one pass at
 * a time. Files in use are held in a mutex-guarded table of counts, which both the scan and the
 * trim consult and which the release functions reach through weak pointers.
 */
#include "util/model/cache_maintenance.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <map>
#include <mutex>

#include "channels/export_folder_record.h"
#include "core/app_data_folders.h"
#include "util/model/cache_scan.h"

namespace orvelle {

// Reference counts by normalised path. Shared with the release functions, which may outlive the
// maintenance object.
struct CacheMaintenance::Pins {
    mutable std::mutex mutex;  // guards counts
    std::map<QString, int> counts;
};

namespace {

int64_t systemNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CacheMaintenance::CacheMaintenance(QObject* parent) : CacheMaintenance(Clock(), parent) {}

CacheMaintenance::CacheMaintenance(Clock nowUs, QObject* parent)
    : QObject(parent), nowUs_(nowUs ? std::move(nowUs) : Clock(systemNowUs)), pins_(std::make_shared<Pins>()) {}

CacheMaintenance::~CacheMaintenance() = default;

void CacheMaintenance::start() {
    // A second call keeps the existing timer and only asks for another pass.
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setInterval(kCacheMaintenanceIntervalMs);
        connect(timer_, &QTimer::timeout, this, [this] { trimAll(); });
        timer_->start();
    }
    trimAll();
}

QFuture<void> CacheMaintenance::trimAll() {
    // This ready future says only that nothing was started; the pass already under way may still
    // be running.
    if (trimming_) {
        return QtFuture::makeReadyFuture();
    }
    trimming_ = true;
    return trimFrom(0);
}

// Each step starts the next one from its continuation, so two folders are never scanned at once.
// An index past the last budget leads to the export folders, and only after those is trimming_
// cleared.
QFuture<void> CacheMaintenance::trimFrom(std::size_t budgetIndex) {
    if (budgetIndex >= kCacheBudgets.size()) {
        return QtConcurrent::run([] { return channels::recordedExportFolders(); })
            .then(this, [this](const QStringList& folders) { return sweepExportLeftovers(folders); })
            .unwrap()
            .then(this, [this] { trimming_ = false; });
    }
    const CacheBudget& budget = kCacheBudgets[budgetIndex];
    const QString extension = QString::fromLatin1(budget.extension);
    return trimDirectory(appDataSubdirectory(QString::fromLatin1(budget.folder)), budget.limitMiB * 1024 * 1024,
                         cacheFilePattern(extension), cacheLeftoverPattern(extension))
        .then(this, [this, budgetIndex] { return trimFrom(budgetIndex + 1); })
        .unwrap();
}

QFuture<void> CacheMaintenance::trimDirectory(const QString& folder, int64_t limitBytes, const QString& pattern,
                                              const QString& leftoverPattern) {
    // The pinned keys are copied here, before the worker starts. A file retained during the scan
    // is missing from that copy, which is why the trim below is given a live look-up as well.
    return QtConcurrent::run(scanCache, folder, pattern, pinnedKeys(), leftoverPattern)
        .then(this, [this, limitBytes](QFuture<CacheScanResult> scanned) {
            // The continuation takes the future itself, so a failed scan arrives here too. Passed
            // on, its exception would skip the remaining folders and leave trimming_ set, blocking
            // later passes.
            try {
                const CacheScanResult scan = scanned.result();
                const std::shared_ptr<Pins> pins = pins_;
                trimScannedCandidates(scan, limitBytes, nowUs_(), [pins](const QString& key) {
                    std::lock_guard lock(pins->mutex);
                    return pins->counts.count(key) > 0;
                });
            } catch (const std::exception&) {
                // An unreadable folder is left alone until the next pass.
            }
        });
}

QFuture<void> CacheMaintenance::sweepExportLeftovers(const QStringList& folders) {
    // The clock is read before the work moves to the pool, so nowUs_ is not called from a worker
    // thread.
    const int64_t nowUs = nowUs_();
    return QtConcurrent::run([folders, nowUs] {
        for (const QString& folder : folders) {
            // Caught for each folder separately, so that one failure does not end the sweep of the
            // others.
            try {
                CacheScanResult scan = scanCache(folder, exportLeftoverPattern(), {});
                for (CacheFileRecord& candidate : scan.candidates) {
                    candidate.minAgeUs = kMinExportLeftoverAgeUs;
                }
                // Every old enough leftover goes, empty ones too.
                trimScannedCandidates(scan, -1, nowUs, [](const QString&) { return false; });
            } catch (const std::exception&) {
                // A folder that is gone, unreadable or a link is left alone.
            }
        }
    });
}

// Retaining the same file twice needs two releases: the count goes to 2, the first release leaves
// 1, and the second removes the entry.
std::function<void()> CacheMaintenance::retainFile(const QString& file) {
    const QString key = normalizeCachePath(file);
    {
        std::lock_guard lock(pins_->mutex);
        ++pins_->counts[key];
    }
    // Copies of the returned function share this flag, so calling it again, or calling a copy,
    // releases only once.
    auto released = std::make_shared<std::once_flag>();
    return [weakPins = std::weak_ptr<Pins>(pins_), key, released] {
        std::call_once(*released, [&] {
            const std::shared_ptr<Pins> pins = weakPins.lock();
            if (!pins) {
                return;
            }
            std::lock_guard lock(pins->mutex);
            const auto it = pins->counts.find(key);
            // The last release erases the entry instead of leaving a 0, because isRetained() and
            // pinnedKeys() go by the key's presence and not by its count.
            if (it == pins->counts.end() || it->second <= 1) {
                if (it != pins->counts.end()) {
                    pins->counts.erase(it);
                }
            } else {
                --it->second;
            }
        });
    };
}

bool CacheMaintenance::isRetained(const QString& file) const {
    std::lock_guard lock(pins_->mutex);
    return pins_->counts.count(normalizeCachePath(file)) > 0;
}

QSet<QString> CacheMaintenance::pinnedKeys() const {
    QSet<QString> keys;
    std::lock_guard lock(pins_->mutex);
    for (const auto& [key, count] : pins_->counts) {
        keys.insert(key);
    }
    return keys;
}

}  // namespace orvelle
