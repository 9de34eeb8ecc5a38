/*
 * Holds the signed-in user's track library, credit balance and generation status, and emits
 * changed() when they change. A sign-in loads the library and a sign-out empties it; answers still
 * on their way check the sign-in again before they store user data. Loading and generating report
 * failures in errorMessage_, while edits, deletions and downloads report them through their
 * futures. Downloaded tracks are kept as files in the library folder and reused.
 */
#include "ai/model/ai_audio_state.h"

#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>

#include <utility>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/failure_text.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

// Accepts ASCII letters, digits, "-" and "_", or with `lowerOnly` just lowercase letters and
// digits. Dots and slashes are refused in both modes, so an accepted text cannot lead a path out
// of its folder. "mp3" passes both ways, "MP3" only without `lowerOnly`.
bool isSafeAiAudioToken(const std::string& text, std::size_t maxLength, bool lowerOnly) {
    if (text.empty() || text.size() > maxLength) {
        return false;
    }
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool mark = c == '-' || c == '_';
        if (!(digit || lower || (!lowerOnly && (upper || mark)))) {
            return false;
        }
    }
    return true;
}

// A storage answer that is a page or a message, not a track.
bool isTextContentType(const QByteArray& contentType) {
    // Trimmed and lowercased first, so "Text/HTML; charset=utf-8" is recognised as well.
    const QByteArray type = contentType.trimmed().toLower();
    return type.startsWith("text/") || type.contains("json") || type.contains("html") || type.contains("xml");
}

[[noreturn]] void failAiAudioDownload(const std::string& reason) {
    throw std::runtime_error("Download failed (" + reason + ")");
}

// Runs `value` at once and returns a future that already holds its result or exception, for
// outcomes known before any request.
template <typename T>
QFuture<T> settledAiAudioFuture(std::function<T()> value) {
    QPromise<T> promise;
    promise.start();
    try {
        if constexpr (std::is_void_v<T>) {
            value();
        } else {
            promise.addResult(value());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return promise.future();
}

}  // namespace

// `access` is moved into service_, so baseUrl_ has to be copied before that. Members are
// initialised in the order of their declaration, which must keep baseUrl_ ahead of service_. The
// sign-in state is only recorded here: a user who is already signed in gets the library from an
// explicit refresh().
AiAudioState::AiAudioState(AiSignInSource& signIn, AiAudioHttp& http, AiAudioService::Access access,
                           QString libraryFolder, QObject* parent)
    : QObject(parent),
      signIn_(signIn),
      baseUrl_(access.baseUrl),
      service_(http, std::move(access)),
      libraryFolder_(std::move(libraryFolder)),
      wasSignedIn_(signIn.isSignedIn()) {
    connect(&signIn_, &AiSignInSource::changed, this, &AiAudioState::onBillingChanged);
}

AiAudioState::~AiAudioState() = default;

QString AiAudioState::defaultLibraryFolder() {
    return appDataSubdirectory(QStringLiteral("ai_library")) + QStringLiteral("/audio");
}

bool AiAudioState::isSignedIn() const {
    return signIn_.isSignedIn();
}

void AiAudioState::dispose() {
    // Stops reactions to sign-in changes only; requests already running still deliver their
    // answers.
    disconnect(&signIn_, nullptr, this, nullptr);
}

void AiAudioState::onBillingChanged() {
    const bool now = isSignedIn();
    // The source may signal other changes too; only a switch between signed in and signed out
    // matters here.
    if (now == wasSignedIn_) {
        return;
    }
    wasSignedIn_ = now;
    if (now) {
        refresh();
        return;
    }
    // isGenerating_ is left alone, because a running generation clears it when it ends.
    media_.clear();
    creditBalance_ = 0;
    errorMessage_.reset();
    lastGenerationRejected_ = false;
    emit changed();
}

// Loads the tracks, then the credits, and stores both together. A failed request does not fail the
// future; it sets errorMessage_, and the previous list and balance stay. Signed out, it finishes
// at once without changing or announcing anything.
QFuture<void> AiAudioState::refresh() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (!isSignedIn()) {
        promise->finish();
        return promise->future();
    }
    errorMessage_.reset();
    emit changed();
    whenFutureEnds<std::vector<AiMedia>>(
        service_.listMedia(), &context_, [this, promise](QFuture<std::vector<AiMedia>> listed) {
            std::vector<AiMedia> list;
            try {
                list = takeFutureValue(std::move(listed));
            } catch (...) {
                errorMessage_ = errorTextOf(std::current_exception());
                emit changed();
                // Without a list the credits are not asked for.
                promise->finish();
                return;
            }
            whenFutureEnds<AiCreditSnapshot>(
                service_.fetchCredits(), &context_,
                [this, promise, list = std::move(list)](QFuture<AiCreditSnapshot> credits) mutable {
                    try {
                        // Taken before anything is stored, so a failed credit request leaves the
                        // old list beside the old balance.
                        const AiCreditSnapshot snapshot = takeFutureValue(std::move(credits));
                        // A sign-out while the answers were on their way keeps the list empty.
                        if (isSignedIn()) {
                            media_ = std::move(list);
                            creditBalance_ = snapshot.balance;
                        }
                    } catch (...) {
                        errorMessage_ = errorTextOf(std::current_exception());
                    }
                    emit changed();
                    promise->finish();
                });
        });
    return promise->future();
}

// Runs one generation at a time and yields the new track, or none when it failed or another was
// running. The reason for a failure is in errorMessage_, not in the future.
QFuture<std::optional<AiMedia>> AiAudioState::generate(const Json& brief, bool hasVocals, const std::string& model,
                                                       const std::string& prompt, const std::string& title) {
    auto promise = std::make_shared<QPromise<std::optional<AiMedia>>>();
    promise->start();
    // The second call leaves the running one's state and message untouched.
    if (isGenerating_) {
        promise->addResult(std::nullopt);
        promise->finish();
        return promise->future();
    }
    isGenerating_ = true;
    errorMessage_.reset();
    lastGenerationRejected_ = false;
    emit changed();
    whenFutureEnds<AiGenerationResult>(
        service_.generate(brief, hasVocals, model, prompt, title), &context_,
        [this, promise](QFuture<AiGenerationResult> done) {
            AiMedia item;
            try {
                // Service errors are caught apart from the rest because only they can say that the
                // content was refused.
                item = takeFutureValue(std::move(done)).media;
            } catch (const AiAudioException& error) {
                errorMessage_ = errorTextOf(std::current_exception());
                lastGenerationRejected_ = error.contentRejected();
                // Cleared before changed(), so listeners that read the state see the generation as
                // over.
                isGenerating_ = false;
                emit changed();
                promise->addResult(std::nullopt);
                promise->finish();
                return;
            } catch (...) {
                errorMessage_ = errorTextOf(std::current_exception());
                isGenerating_ = false;
                emit changed();
                promise->addResult(std::nullopt);
                promise->finish();
                return;
            }
            // A sign-out during the generation has emptied the library; the track is not put
            // back into the list of a user who is gone.
            if (isSignedIn()) {
                media_.insert(media_.begin(), item);
            }
            // The credits are read again after the generation, and isGenerating_ stays set until
            // that answer is in.
            whenFutureEnds<AiCreditSnapshot>(service_.fetchCredits(), &context_,
                                             [this, promise, item](QFuture<AiCreditSnapshot> credits) {
                                                 try {
                                                     // A failure here is dropped: the track exists
                                                     // already, so the generation still counts as
                                                     // successful and the old balance stays.
                                                     const int balance = takeFutureValue(std::move(credits)).balance;
                                                     if (isSignedIn()) {
                                                         creditBalance_ = balance;
                                                     }
                                                 } catch (...) {
                                                 }
                                                 isGenerating_ = false;
                                                 emit changed();
                                                 // The caller gets the track even when a sign-out
                                                 // kept it out of the list.
                                                 promise->addResult(item);
                                                 promise->finish();
                                             });
        });
    return promise->future();
}

QFuture<AiBriefResult> AiAudioState::finalizeBrief(const std::vector<AiBriefMessage>& messages) {
    // Handed straight through: failures reach the caller's future and errorMessage_ stays as it
    // was. The streamed brief below works the same way.
    return service_.finalizeBrief(messages);
}

QFuture<void> AiAudioState::streamBrief(const std::vector<AiBriefMessage>& messages,
                                        std::function<bool(const std::string& piece)> piece) {
    return service_.streamBrief(messages, std::move(piece));
}

bool AiAudioState::isSafeMediaId(const std::string& id) {
    return isSafeAiAudioToken(id, 128, false);
}

bool AiAudioState::isSafeMediaFormat(const std::string& format) {
    return isSafeAiAudioToken(format, 8, true);
}

// Yields the path of the track's local file, fetching it first when needed. The file name is the
// id and the format, so "a1" with "mp3" is stored as "a1.mp3"; both parts are checked before the
// path is built.
QFuture<QString> AiAudioState::downloadMedia(const AiMedia& media) {
    if (!isSafeMediaId(media.id) || !isSafeMediaFormat(media.format)) {
        return settledAiAudioFuture<QString>([]() -> QString { failAiAudioDownload("invalid media"); });
    }
    const QString path =
        libraryFolder_ + QLatin1Char('/') + QString::fromStdString(media.id + "." + media.format);
    try {
        createFolders(libraryFolder_);
    } catch (...) {
        return settledAiAudioFuture<QString>([error = std::current_exception()]() -> QString {
            std::rethrow_exception(error);
        });
    }
    const QFileInfo present(path);
    // A file with at least one byte is used without any request. isFile() is also true for a link
    // to a file, so links are excluded separately.
    if (present.isFile() && !present.isSymLink() && present.size() >= 1) {
        return settledAiAudioFuture<QString>([path] { return path; });
    }
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    // Two requests follow each other: the service gives the track's address, then the file is
    // fetched from there. A failure of the first ends the download.
    whenFutureEnds<QString>(service_.fetchDownloadUrl(media.id), &context_, [this, promise, path](QFuture<QString> url) {
        QString address;
        try {
            address = takeFutureValue(std::move(url));
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        whenFutureEnds<AiAudioHttpAnswer>(
            service_.http().download(QUrl(address), path, kMaxDownloadBytes), &context_,
            [promise, path](QFuture<AiAudioHttpAnswer> done) {
                try {
                    const AiAudioHttpAnswer answer = takeFutureValue(std::move(done));
                    // Nothing was stored for such a status; a 404 reads "Download failed (404)".
                    if (!answer.isSuccess()) {
                        failAiAudioDownload(std::to_string(answer.status));
                    }
                    // A page sent with a 2xx status has been stored by now. It is removed, or the
                    // next call would find it above and take it for the track. The size is read
                    // through a new QFileInfo because the earlier one describes the path before
                    // the download.
                    if (isTextContentType(answer.contentType) || QFileInfo(path).size() < 1) {
                        removeQuietly(path);
                        failAiAudioDownload("invalid media");
                    }
                    promise->addResult(path);
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            });
    });
    return promise->future();
}

// Serves the timeline, which knows a track only by its item. A listed track with the same id
// replaces the item's values, so its format decides the file name; the item's own format counts
// only for a track that is no longer listed.
QFuture<std::string> AiAudioState::downloadMedia(const AiAudioItem& item) {
    AiMedia media;
    media.id = item.mediaId;
    media.title = item.title;
    media.model = item.model.value_or(std::string());
    media.prompt = item.prompt;
    media.format = item.format;
    for (const AiMedia& known : media_) {
        if (known.id == item.mediaId) {
            media = known;
            break;
        }
    }
    // A failed download skips this conversion and passes its error on.
    return downloadMedia(media).then(&context_, [](const QString& path) { return path.toStdString(); });
}

std::optional<QString> AiAudioState::shareLink(const AiMedia& media) const {
    // The slug goes into the link unencoded, so it has to pass the same character check as an id,
    // with up to 256 characters.
    if (!media.isPublic || !media.shareSlug || !isSafeAiAudioToken(*media.shareSlug, 256, false)) {
        return std::nullopt;
    }
    QString base = baseUrl_();
    // Removes any number of trailing slashes, so the link has exactly one before "s".
    base.remove(QRegularExpression(QStringLiteral("/+$")));
    return base + QStringLiteral("/s/") + QString::fromStdString(*media.shareSlug);
}

// An id that is not in the list changes nothing, so an edit answered after a sign-out does not
// bring its track back.
void AiAudioState::replaceMedia(const AiMedia& item) {
    for (AiMedia& existing : media_) {
        if (existing.id == item.id) {
            existing = item;
        }
    }
}

QFuture<void> AiAudioState::updateAndReplace(const std::string& id, std::optional<std::string> title,
                                             std::optional<bool> isPublic) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFutureEnds<AiMedia>(service_.updateMedia(id, std::move(title), isPublic), &context_,
                            [this, promise](QFuture<AiMedia> done) {
                                try {
                                    // The list takes the server's version of the track, and only
                                    // once the change was accepted; until then the old values stay
                                    // visible.
                                    replaceMedia(takeFutureValue(std::move(done)));
                                    emit changed();
                                } catch (...) {
                                    promise->setException(std::current_exception());
                                }
                                promise->finish();
                            });
    return promise->future();
}

QFuture<void> AiAudioState::setPublic(const std::string& id, bool isPublic) {
    // The absent title is left out of the request; rename() leaves out the sharing flag in the
    // same way.
    return updateAndReplace(id, std::nullopt, isPublic);
}

QFuture<void> AiAudioState::rename(const std::string& id, const std::string& title) {
    return updateAndReplace(id, title, std::nullopt);
}

QFuture<void> AiAudioState::deleteMedia(const std::string& id) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFutureEnds<void>(service_.deleteMedia(id), &context_, [this, promise, id](QFuture<void> done) {
        try {
            // Throws when the server refused, so the track leaves the list only after a confirmed
            // deletion. A downloaded file of it is not touched.
            takeFutureValue(std::move(done));
            std::erase_if(media_, [&id](const AiMedia& item) { return item.id == id; });
            emit changed();
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

// Drops the first "Exception: " from the failure's text before it is shown: "Exception: No
// credits" becomes "No credits". The 11 removed characters are the word, the colon and the space.
QString AiAudioState::errorTextOf(const std::exception_ptr& failure) {
    QString text = failureText(failure);
    const int at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) {
        text.remove(at, 11);
    }
    return text;
}

}  // namespace orvelle
