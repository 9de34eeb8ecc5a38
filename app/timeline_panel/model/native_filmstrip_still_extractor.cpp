/*
 * Has the native renderer draw a batch of 360 stills and answers with one flag per request. The
 * source path is checked on a worker, then the backend call and a time limit start together from
 * the continuation on this object. Whichever ends first settles the batch: a worker turns accepted
 * part files into tiles, deletes the others and fulfils the promise. Failures along the way become
 * false flags rather than exceptions, so callers need no error path.
 */
#include "timeline_panel/model/native_filmstrip_still_extractor.h"

#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

#include "core/encodable_values.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "timeline_panel/model/filmstrip_identity.h"
#include "util/model/future_outcome.h"

namespace orvelle {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

channels::EncodableMap NativeSphericalStillsRequest::toMap() const {
    EncodableMap map;
    map.emplace("assetId", assetId);
    map.emplace("sourcePath", sourcePath);
    map.emplace("sourceKind", std::string(nativeSphericalPreviewSourceKindName(sourceKind)));
    // Optional paths are left out of the map when unset, not sent as null.
    if (lrvPath) map.emplace("lrvPath", *lrvPath);
    if (pairedLensPath) map.emplace("pairedLensPath", *pairedLensPath);
    map.emplace("width", int32_t{width});
    map.emplace("height", int32_t{height});
    map.emplace("calibration", calibration.toMap());
    EncodableList list;
    list.reserve(frames.size());
    for (const NativeSphericalStillFrame& frame : frames) {
        list.emplace_back(EncodableMap{{"sourceTimeMs", frame.sourceTimeMs},
                                       {"outputPath", frame.outputPath},
                                       {"viewport", encodableFromJson(frame.viewport.toJson())}});
    }
    map.emplace("frames", std::move(list));
    return map;
}

int filmstripSphericalStillWidth(int tileHeight) {
    // Height 64 gives 113.8, rounded to 114; height 128 gives 227.6, rounded to 228. The floor of
    // 2 keeps tiny heights from asking for an empty picture.
    return std::max(static_cast<int>(std::lround(tileHeight * 16.0 / 9.0)), 2);
}

NativeFilmstripSphericalStillExtractor::NativeFilmstripSphericalStillExtractor(
    MethodChannelNativePreviewBackend& backend, int timeLimitMs, QObject* parent)
    : QObject(parent), backend_(backend), timeLimitMs_(timeLimitMs) {}

QFuture<std::vector<bool>> NativeFilmstripSphericalStillExtractor::extractStills(
    const FilmstripAssetIdentity& identity, const std::vector<FilmstripSphericalFrameRequest>& requests, int tileHeight,
    FilmstripCancelled cancelled) {
    const std::size_t count = requests.size();
    // The cancel callback is asked once, here; a batch that gets past this point runs until its
    // reply or the time limit. An identity without a spherical rendering has nothing to send, so
    // its requests all fail.
    if (count == 0 || !identity.spherical || (cancelled && cancelled())) {
        return QtFuture::makeReadyFuture(std::vector<bool>(count, false));
    }
    // Shared because the continuation below uses the request after this function has returned.
    auto request = std::make_shared<NativeSphericalStillsRequest>();
    request->assetId = identity.key();
    request->sourcePath = identity.filePath;
    request->lrvPath = identity.spherical->lrvPath;
    request->pairedLensPath = identity.spherical->pairedLensPath;
    request->sourceKind = identity.spherical->sourceKind;
    request->calibration = identity.spherical->calibration;
    request->width = filmstripSphericalStillWidth(tileHeight);
    request->height = tileHeight;
    QStringList tilePaths;
    for (const FilmstripSphericalFrameRequest& frame : requests) {
        // The renderer is given the part path while tilePaths keeps the final one. Both lists
        // follow the order of the requests, which is what lets a flag in the reply be matched to
        // its tile by index.
        request->frames.push_back({frame.seekMs, filmstripPartPath(frame.outputPath).toStdString(), frame.viewport});
        tilePaths << frame.outputPath;
    }
    const QString sourcePath = QString::fromStdString(identity.filePath);
    const int timeLimitMs = timeLimitMs_;
    // The file test can block on a slow disk, so it runs on a worker; the continuation returns to
    // this object's thread for the backend call and the timer.
    return QtConcurrent::run([sourcePath] { return isRegularSourceFile(sourcePath); })
        .then(this,
              [this, request, tilePaths, count, timeLimitMs](bool regular) -> QFuture<std::vector<bool>> {
                  if (!regular) return QtFuture::makeReadyFuture(std::vector<bool>(count, false));
                  // The first of the reply and the time limit settles the batch; a late reply
                  // finds it settled and changes nothing.
                  auto promise = std::make_shared<QPromise<std::vector<bool>>>();
                  // A plain bool without a lock: settle must be called from one thread only.
                  auto settled = std::make_shared<bool>(false);
                  promise->start();
                  const auto settle = [promise, settled, tilePaths](std::vector<bool> flags) {
                      if (*settled) return;
                      *settled = true;
                      // A reply may hold fewer or more flags than there were requests. Missing
                      // ones count as failed and extra ones are dropped, so the indexes below stay
                      // within tilePaths.
                      flags.resize(static_cast<std::size_t>(tilePaths.size()), false);
                      QtConcurrent::run([tilePaths, flags] {
                          std::vector<bool> written(flags.size(), false);
                          for (std::size_t i = 0; i < flags.size(); ++i) {
                              // Settled one tile at a time because accept holds for a whole call,
                              // while the reply has a flag of its own for each tile.
                              const bool kept =
                                  settleFilmstripParts(QStringList{tilePaths[static_cast<qsizetype>(i)]}, flags[i])
                                      .front();
                              // kept alone is also true for an older tile already on disk, so the
                              // renderer's flag is required too.
                              written[i] = flags[i] && kept;
                          }
                          return written;
                      }).then([promise](const std::vector<bool>& written) {
                          promise->addResult(written);
                          promise->finish();
                      });
                  };
                  whenFutureEnds<std::vector<bool>>(backend_.snapshotStills(*request), this,
                                                    [settle, count](QFuture<std::vector<bool>> reply) {
                                                        try {
                                                            // takeFutureValue throws when the call failed; the
                                                            // batch is then settled with all flags false, which
                                                            // also deletes any parts already written.
                                                            settle(takeFutureValue(reply));
                                                        } catch (...) {
                                                            settle(std::vector<bool>(count, false));
                                                        }
                                                    });
                  // The timer is not stopped by a reply; it still fires and returns early in
                  // settle. With this object as its context it does not fire after the object is
                  // gone.
                  QTimer::singleShot(timeLimitMs, this, [settle, count] { settle(std::vector<bool>(count, false)); });
                  // unwrap() flattens the nested future. The two handlers after it turn a
                  // cancelled or failed chain into false flags of the right count, so the caller
                  // still gets one per request.
                  return promise->future();
              })
        .unwrap()
        .onCanceled([count] { return std::vector<bool>(count, false); })
        .onFailed([count] { return std::vector<bool>(count, false); });
}

}  // namespace orvelle
