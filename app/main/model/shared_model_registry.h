#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvelle {

// The studio's shared models in the order they are handed down. A model's creator may look up
// only the models above it, so the order is also the order of construction dependencies.
enum class SharedModel : int {
    desktopAnalytics,
    studioState,
    billingState,
    aiAudioState,
    aiTextState,
    updateState,
    appMenuState,
    telemetryState,
    projectState,
    projectLibraryState,
    overlayExportController,
    recordingController,
};
inline constexpr int kSharedModelCount = 12;

// Which row holds a model type; one specialisation per built model type.
template <typename T>
struct SharedModelRow;

// The root object's table of shared models. A row is either provided (an instance the entry
// owns, never disposed here), or has a creator that builds it the first time it is looked up,
// or is empty (its model is not built: lookup gives none). Created models are disposed in the
// reverse order of the table. UI thread only.
class SharedModelRegistry {
public:
    using Creator = std::function<std::unique_ptr<QObject>(SharedModelRegistry&)>;
    // Run before a created model is destroyed (its own dispose operation, when it has one).
    using Disposer = std::function<void(QObject&)>;

    SharedModelRegistry() = default;
    ~SharedModelRegistry();
    SharedModelRegistry(const SharedModelRegistry&) = delete;
    SharedModelRegistry& operator=(const SharedModelRegistry&) = delete;

    void provide(SharedModel row, QObject* model);
    void setCreator(SharedModel row, Creator creator, Disposer disposer = {});

    // The row's model, created now when it has a creator and does not exist yet; none for an
    // empty row or after disposal. Throws std::logic_error when a creator looks up a row that
    // is not above its own.
    QObject* lookup(SharedModel row);
    template <typename T>
    T* find() {
        return static_cast<T*>(lookup(SharedModelRow<T>::row));
    }
    // The row's model only when it already exists; never creates.
    QObject* existing(SharedModel row) const;
    template <typename T>
    T* findExisting() const {
        return static_cast<T*>(existing(SharedModelRow<T>::row));
    }

    // Disposes the created models, last row first; later lookups give none. Once.
    void disposeAll();
    bool isDisposed() const { return disposed_; }
    // The created rows in order of creation (for diagnostics and tests).
    const std::vector<SharedModel>& creationOrder() const { return creationOrder_; }

private:
    struct Row {
        QObject* provided = nullptr;
        Creator creator;
        Disposer disposer;
        std::unique_ptr<QObject> created;
    };
    Row& rowOf(SharedModel row) { return rows_[static_cast<std::size_t>(row)]; }

    std::array<Row, kSharedModelCount> rows_;
    std::vector<SharedModel> creating_;  // the creators running now, outermost first
    std::vector<SharedModel> creationOrder_;
    bool disposed_ = false;
};

}  // namespace orvelle
