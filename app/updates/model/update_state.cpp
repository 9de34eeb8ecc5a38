/*
 * Asks the update service for a status, keeps the last answer it could read, and takes an offered
 * installer through download, verification and hand-off. A check runs from checkNow through
 * finishCheck into status_. An installation copies that status, then runs downloadInstaller and
 * handOff, which turns to a manual install when the launch fails. The asynchronous steps continue
 * through whenFutureEnds on context_, while isChecking_ and isInstalling_ keep a second run from
 * starting beside the first. start() has to come first, because it loads the state file and the
 * running version. Failures that end a check or an installation become text in errorMessage_.
 */
#include "updates/model/update_state.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>

#include <sys/stat.h>

#include "analytics/model/desktop_analytics.h"
#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/build_version.h"
#include "core/failure_text.h"
#include "core/file_bytes.h"
#include "core/file_descriptor.h"
#include "core/file_system_error.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/path_join.h"
#include "core/service_url.h"
#include "core/work_cancelled.h"
#include "diagnostics/model/crash_reporting.h"
#include "diagnostics/model/failure_errors.h"
#include "updates/model/installer_files.h"
#include "updates/model/update_http_exception.h"
#include "updates/model/update_status_url.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

Q_LOGGING_CATEGORY(updatesLog, "orvelle.updates")

constexpr std::size_t kMaxStateFileBytes = 64 * 1024;
// When this text reaches classifyError, the word "checksum" puts it in the class "checksum"; a
// wording without it would be counted as "request_failed".
const QString kChecksumFailed = QStringLiteral("Installer checksum verification failed. Please try again.");

// A downloaded file that is not the release's installer: wrong size or digest.
class InstallerChecksumError : public std::runtime_error {
public:
    InstallerChecksumError() : std::runtime_error(kChecksumFailed.toStdString()) {}
};

// The prefix is 11 characters long, hence mid(11): "Exception: Disk full" becomes "Disk full". It
// is removed once, and only at the very start of the text.
QString withoutExceptionPrefix(const QString& text) {
    return text.startsWith(QLatin1String("Exception: ")) ? text.mid(11) : text;
}

// An absent text becomes JSON null instead of a left-out member, so the state file and the
// analytics events have the same keys whether or not a value is known.
Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// The answer's body as a status: a JSON object, an empty body counting as an empty one.
UpdateStatusSnapshot readStatusAnswer(const UpdateHttpAnswer& answer) {
    // The status code is tested before the body, so an error page that is not JSON is still
    // reported as an HTTP failure and not as an invalid response.
    if (!answer.isSuccess()) {
        throw UpdateHttpException(answer.status);
    }
    Json document = Json::object();
    if (!answer.body.isEmpty()) {
        try {
            // The parser refuses malformed UTF-8 as it refuses malformed JSON.
            document = parseJsonText(std::string_view(answer.body.constData(), static_cast<size_t>(answer.body.size())));
        } catch (const Json::exception&) {
            throw ParseError("Invalid update response");
        }
    }
    // Valid JSON can still be an array or a bare number, such as [] or 5; these are refused before
    // any member is looked up.
    if (!document.is_object()) {
        throw ParseError("Invalid update response");
    }
    try {
        return UpdateStatusSnapshot::fromJson(document);
    } catch (const StrictReadError& error) {
        // A member of the wrong type is an answer we cannot read, like one that is not JSON.
        throw ParseError(std::string("Invalid update response: ") + error.what());
    }
}

// The expected digest: 64 hexadecimal digits once trimmed and lower-cased; none otherwise.
std::optional<QByteArray> expectedDigest(const std::optional<QString>& sha256) {
    if (!sha256) {
        return std::nullopt;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // Lower case is needed, not just tidy: beforeCommit compares this text byte for byte with
    // QByteArray::toHex, which writes lower-case digits. With 63 digits or a "sha256:" prefix the
    // result is none, and the installer is then refused.
    const QString digest = sha256->trimmed().toLower();
    return hex.match(digest).hasMatch() ? std::optional(digest.toLatin1()) : std::nullopt;
}

}  // namespace

// Rethrows the stored exception to choose the text by its type; the first matching handler wins.
// `error` must not be null, because rethrowing a null exception_ptr is undefined. Types without a
// text of their own show their failure text, less the "Exception: " prefix.
QString updateErrorMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError&) {
        return QStringLiteral("Could not reach the update service. Check your connection and try again.");
    } catch (const TimeoutError&) {
        return QStringLiteral("The update service took too long to respond. Please try again.");
    } catch (const TlsHandshakeError&) {
        return QStringLiteral("Could not establish a secure connection to the update service.");
    } catch (const ParseError&) {
        return QStringLiteral("The update service returned an invalid response. Please try again.");
    } catch (const Json::exception&) {
        return QStringLiteral("The update service returned an invalid response. Please try again.");
    } catch (const UpdateHttpException& failure) {
        return QString::fromStdString(failure.what());
    } catch (...) {
        return withoutExceptionPrefix(failureText(error));
    }
}

// `http` is kept by reference and has to outlive this object. The initialisers after options_ read
// the member, because the parameter has been moved from by then; this depends on options_ being
// declared before handoff_, stateFile_ and updatesFolder_. Nothing is requested here: the timer is
// connected but not started until start().
UpdateState::UpdateState(UpdateHttp& http, UpdateStateOptions options, QObject* parent)
    : QObject(parent),
      http_(http),
      options_(std::move(options)),
      handoff_(options_.handoff),
      stateFile_(options_.stateFile.isEmpty() ? joinPath(appDataDirectory(), QStringLiteral("update_state.json"))
                                              : options_.stateFile),
      updatesFolder_(options_.updatesFolder.isEmpty() ? appDataSubdirectory(QStringLiteral("updates"))
                                                      : options_.updatesFolder) {
    apiBaseUrl_ = options_.apiBaseUrl ? options_.apiBaseUrl() : QString();
    // The timer repeats. A tick that falls into a running check sends no second request, since
    // checkNow then hands back the running one.
    checkTimer_.setSingleShot(false);
    connect(&checkTimer_, &QTimer::timeout, this, [this] { (void)checkNow(); });
}

// Members are destroyed in reverse order of declaration. context_ is declared last and so goes
// first, which ends the continuations while the members they use still exist; a new member belongs
// above it.
UpdateState::~UpdateState() = default;

std::optional<QString> UpdateState::normalizeVersion(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d+)\.(\d+)\.(\d+)(?:[-+].*)?$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QStringList numbers;
    for (int group = 1; group <= 3; ++group) {
        bool ok = false;
        const int number = match.captured(group).toInt(&ok);
        if (!ok) {
            return std::nullopt;  // beyond the integer range
        }
        // Writing the parsed number back drops leading zeros, so "02" and "2" give the same
        // version text.
        numbers.push_back(QString::number(number));
    }
    return numbers.join(QLatin1Char('.'));
}

// Searches for words in the lower-cased text, and the first hit wins: a text with both "network"
// and "checksum" counts as "network". "Installer size is missing for this release." gives
// "missing_payload". The messages in this code are also the input here, so rewording one can move
// it to another class.
QString UpdateState::classifyError(const QString& text) {
    const QString lower = text.toLower();
    if (lower.contains(QStringLiteral("network")) || lower.contains(QStringLiteral("socket")) ||
        lower.contains(QStringLiteral("reach"))) {
        return QStringLiteral("network");
    }
    if (lower.contains(QStringLiteral("checksum"))) {
        return QStringLiteral("checksum");
    }
    if (lower.contains(QStringLiteral("missing"))) {
        return QStringLiteral("missing_payload");
    }
    return lower.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("request_failed");
}

// The order matters: the base address, the channel and the running version all go into the address
// that checkNow builds, so they are set before it is called.
QFuture<void> UpdateState::start() {
    apiBaseUrl_ = options_.apiBaseUrl ? options_.apiBaseUrl() : QString();
    channel_ = QStringLiteral("prod");
    loadState();
    loadCurrentVersion();
    // The last argument is the current time in microseconds: milliseconds since the epoch times
    // 1000.
    pruneInstallers(updatesFolder_, std::nullopt, 1, true, QDateTime::currentMSecsSinceEpoch() * 1000);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The period is counted from the end of the first check, and the timer starts whether that
    // check succeeded or failed. The returned future finishes last, so whoever waits for it finds
    // the timer running.
    whenFutureEnds<void>(checkNow(), &context_, [this, promise](QFuture<void>) {
        checkTimer_.stop();
        checkTimer_.start(options_.checkPeriod);
        notify();
        promise->finish();
    });
    return promise->future();
}

void UpdateState::loadState() {
    const std::optional<std::string> bytes = readSmallFileBytes(stateFile_, kMaxStateFileBytes);
    // No bytes, or only white space, counts as nothing saved: both members keep their values and
    // no warning is logged.
    if (!bytes || QByteArray::fromStdString(*bytes).trimmed().isEmpty()) {
        return;
    }
    try {
        const Json document = parseJsonText(*bytes);
        if (!document.is_object()) {
            return;
        }
        // The two members are taken one after the other. If reading the second throws, the first
        // has already been stored and the second keeps its earlier value.
        const std::optional<std::string> dismissed = strictTextOrNull(document, "dismissedVersion");
        dismissedVersion_ = dismissed ? std::optional(QString::fromStdString(*dismissed)) : std::nullopt;
        const std::optional<std::string> seen = strictTextOrNull(document, "lastSeenWhatsNewVersion");
        lastSeenWhatsNewVersion_ = seen ? std::optional(QString::fromStdString(*seen)) : std::nullopt;
    } catch (const std::exception& error) {
        qCWarning(updatesLog) << "update state file ignored:" << error.what();
    }
}

// Writes both members each time, so loadState must have run before; otherwise a saved
// dismissedVersion would be replaced by null. A failed write is only logged, and the values in
// memory stay valid for this session.
void UpdateState::writeState() {
    Json document = Json::object();
    document["dismissedVersion"] = textOrNull(dismissedVersion_);
    document["lastSeenWhatsNewVersion"] = textOrNull(lastSeenWhatsNewVersion_);
    try {
        replaceFileAtomically(stateFile_, QByteArray::fromStdString(document.dump()));
    } catch (const std::exception& error) {
        qCWarning(updatesLog) << "could not write the update state file:" << error.what();
    }
}

// A version that normalizeVersion cannot read leaves currentVersion_ as it was, which is "0.0.0"
// on the first start.
void UpdateState::loadCurrentVersion() {
    const QString package =
        options_.packageVersion.isEmpty() ? QString::fromStdString(applicationVersion()) : options_.packageVersion;
    if (const std::optional<QString> version = normalizeVersion(package)) {
        currentVersion_ = *version;
    }
}

QFuture<void> UpdateState::checkNow() {
    if (isChecking_) {
        // Callers during a check share its future. The ready future covers the short time when the
        // flag is set but runningCheck_ is not: a listener that calls checkNow from the
        // notification below gets it instead of starting a second request.
        return runningCheck_ ? *runningCheck_ : QtFuture::makeReadyFuture();
    }
    isChecking_ = true;
    errorMessage_.reset();
    notify();
    // The version is copied for this request, so the analytics events name the one that was sent
    // even if currentVersion_ changes before the answer arrives.
    const QString sentVersion = normalizeVersion(currentVersion_).value_or(currentVersion_);
    const QUrl url = updateStatusUrl(apiBaseUrl_, channel_, sentVersion);
    QFuture<UpdateHttpAnswer> answer;
    try {
        // A call that throws at once becomes a failed future. Both kinds of failure then reach
        // finishCheck, which clears isChecking_; without this the flag would stay set and block
        // later checks.
        answer = http_.fetchStatus(url);
    } catch (...) {
        answer = QtFuture::makeExceptionalFuture<UpdateHttpAnswer>(std::current_exception());
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Stored before the continuation is attached. If the answer were already there and the
    // continuation ran at once, finishCheck would reset runningCheck_, and storing it afterwards
    // would leave a finished future behind. For the same reason the return value comes from the
    // promise.
    runningCheck_ = promise->future();
    whenFutureEnds<UpdateHttpAnswer>(answer, &context_, [this, sentVersion, promise](QFuture<UpdateHttpAnswer> done) {
        finishCheck(std::move(done), sentVersion);
        promise->finish();
    });
    return promise->future();
}

// The answer is read completely before it is assigned, so a failure leaves the previous status_ in
// place.
void UpdateState::finishCheck(QFuture<UpdateHttpAnswer> answer, const QString& sentVersion) {
    try {
        status_ = readStatusAnswer(takeFutureValue(std::move(answer)));
        errorMessage_.reset();
        const Json latest = textOrNull(status_->latestVersion);
        track("update_check_completed", {{"update_available", status_->updateAvailable},
                                         {"latest_version", latest},
                                         {"current_version", sentVersion.toStdString()},
                                         {"channel", channel_.toStdString()}});
        if (status_->updateAvailable) {
            track("update_available_seen", {{"latest_version", latest},
                                            {"current_version", sentVersion.toStdString()},
                                            {"channel", channel_.toStdString()}});
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        report(error);
        errorMessage_ = updateErrorMessage(error);
        // The class comes from the user text, not from the exception type: a NetworkError reads
        // "Could not reach the update service…" and gives "network" through "reach", while the
        // timeout text gives "request_failed".
        track("operation_failed", {{"operation", "update_check"},
                                   {"error_type", classifyError(*errorMessage_).toStdString()},
                                   {"recoverable", true}});
    }
    // The flag and the future are cleared before the notification, so a listener may start the
    // next check from its handler.
    isChecking_ = false;
    runningCheck_.reset();
    notify();
}

UpdateFeatureGate UpdateState::featureGate(UpdateFeature feature) const {
    if (status_) {
        const auto gate = status_->featureGates.find(feature);
        if (gate != status_->featureGates.end()) {
            return gate->second;
        }
    }
    return UpdateFeatureGate{feature};
}

// A missing latest version becomes an empty text, so none means only that there is no status yet.
std::optional<UpdateStatusSummary> UpdateState::lastStatus() const {
    if (!status_) {
        return std::nullopt;
    }
    return UpdateStatusSummary{status_->latestVersion.value_or(QString()), status_->releaseNotes,
                               status_->updateAvailable};
}

// Stores currentVersion_ as it stands; before start() that would be "0.0.0".
void UpdateState::markWhatsNewSeen() {
    lastSeenWhatsNewVersion_ = currentVersion_;
    writeState();
    notify();
}

// Cancels no request: a check or an installation already running still ends and updates the
// members, but the disconnected listeners are not told.
void UpdateState::dispose() {
    checkTimer_.stop();
    disconnect(this, &UpdateState::changed, nullptr, nullptr);
}

void UpdateState::track(const char* event, const Json& properties) {
    if (options_.analytics) {
        options_.analytics->track(event, properties);
    }
}

void UpdateState::report(std::exception_ptr error) {
    if (options_.crashReporting) {
        options_.crashReporting->captureFailure(std::move(error), std::string(), FailureOperation::update);
    }
}

// Takes the status as an argument instead of reading status_, so the events of one installation
// describe the release being installed even after a newer check.
Json UpdateState::releaseProperties(const UpdateStatusSnapshot& status) const {
    return {{"latest_version", textOrNull(status.latestVersion)},
            {"channel", status.channel.toStdString()},
            {"platform", status.platform.toStdString()}};
}

QFuture<bool> UpdateState::installUpdate() {
    if (!status_ || !status_->updateAvailable) {
        errorMessage_ = QStringLiteral("No update is currently available.");
        notify();
        return QtFuture::makeReadyFuture(false);
    }
    if (!status_->installer || status_->installer->downloadUrl.isEmpty()) {
        errorMessage_ = QStringLiteral("Installer download URL is missing for this release.");
        notify();
        return QtFuture::makeReadyFuture(false);
    }
    if (isInstalling_) {
        return QtFuture::makeReadyFuture(false);
    }
    isInstalling_ = true;
    downloadProgress_ = 0.0;
    installStatus_ = QStringLiteral("Downloading installer…");
    errorMessage_.reset();
    notify();
    // A check that ends during the installation may replace the status; this one is installed.
    const UpdateStatusSnapshot status = *status_;
    // `done` travels with the installation through handOff, fallBackToManual and failInstall. The
    // one that ends the run adds the value and finishes it, so a new path has to do both or the
    // caller waits on.
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    QFuture<QString> downloaded;
    // downloadInstaller throws directly when it refuses the address or the size. Turned into a
    // failed future, the refusal goes through failInstall like a broken download.
    try {
        downloaded = downloadInstaller(*status.installer);
    } catch (...) {
        downloaded = QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
    whenFutureEnds<QString>(downloaded, &context_, [this, status, done](QFuture<QString> finished) {
        QString path;
        try {
            path = takeFutureValue(std::move(finished));
        } catch (...) {
            failInstall(std::current_exception(), done);
            return;
        }
        // Older installers are pruned only after the download has succeeded, and the new file is
        // passed by name. A failed download returns above and leaves the folder as it was.
        pruneInstallers(updatesFolder_, QFileInfo(path).fileName(), 0, false,
                        QDateTime::currentMSecsSinceEpoch() * 1000);
        handOff(status, path, done);
    });
    return done->future();
}

// The address and the size are checked before the folder is prepared or a request is sent. The
// returned future gives the path of the stored file.
QFuture<QString> UpdateState::downloadInstaller(const UpdateInstallerInfo& installer) {
    const QUrl url(installer.downloadUrl);
    if (!isAllowedServiceUrl(url)) {
        throw std::runtime_error("Installer download address is not allowed.");
    }
    if (!installer.sizeBytes) {
        throw std::runtime_error("Installer size is missing for this release.");
    }
    const qint64 size = *installer.sizeBytes;
    // The limit itself is allowed: 1073741824 bytes pass and one more is refused. A positive size
    // is also what the checks in both hooks below count on.
    if (size <= 0 || size > kMaxInstallerBytes) {
        throw std::runtime_error("Installer size is not valid for this release.");
    }
    prepareUpdatesFolder(updatesFolder_);
    const QString path = joinPath(updatesFolder_, installerFileName(installer.fileName,
                                                                     QDateTime::currentMSecsSinceEpoch()));
    const std::optional<QByteArray> expected = expectedDigest(installer.sha256);
    // std::function needs copyable captures and QCryptographicHash cannot be copied, so the hash
    // is held by a shared pointer. Both hooks then work on the same one: onPiece fills it and
    // beforeCommit reads the result.
    auto digest = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    auto received = std::make_shared<qint64>(0);

    // The client may deliver a last piece after this state has gone (the studio closing). One
    // guard shared by both hooks (copies of a QPointer inside std::function trip GCC 12's
    // use-after-free warning falsely).
    const auto alive = std::make_shared<const QPointer<UpdateState>>(this);
    UpdateDownloadRequest request;
    request.url = url;
    request.path = path;
    request.maxBytes = size;
    // Compares each piece with the room left. With a size of 1000 and 900 bytes received, a piece
    // of 100 passes and one of 101 is refused. As this is tested before adding, `received` never
    // exceeds `size` and the subtraction cannot go below zero.
    request.onPiece = [this, alive, size, digest, received](std::optional<qint64> statedLength, QByteArrayView piece) {
        if (!*alive) {
            throw WorkCancelled();
        }
        // A stated length or a body longer than the release's size cannot be its installer: stop
        // before the bytes are stored.
        if ((statedLength && *statedLength != size) || piece.size() > size - *received) {
            throw InstallerChecksumError();
        }
        // Hashing the pieces as they arrive saves reading the finished file again.
        digest->addData(piece);
        *received += piece.size();
        // Without a stated length the progress stays at 0.0 until the verification sets it to 1.0.
        // With one, 250 of 1000 bytes give 0.25.
        if (statedLength && *statedLength >= 1) {
            downloadProgress_ = std::min(std::max(double(*received) / double(*statedLength), 0.0), 1.0);
            notify();
        }
    };
    // Has to run after the last piece, because it takes the final digest. A body that is too short
    // passes onPiece and is caught here: 900 bytes against a size of 1000 fail the comparison.
    request.beforeCommit = [this, alive, size, digest, expected](FileDescriptor& file, qint64 bytes) {
        if (!*alive) {
            throw WorkCancelled();
        }
        downloadProgress_ = 1.0;
        installStatus_ = QStringLiteral("Verifying installer…");
        notify();
        // An installer without a digest is never run unverified.
        if (!expected || bytes != size || digest->result().toHex() != *expected) {
            throw InstallerChecksumError();
        }
        // Changes the mode through the open descriptor, so it applies to this very file and not to
        // whatever the path names by then. It follows the verification, so a refused file is not
        // made executable here; 0700 gives rights to the owner alone.
        if (::fchmod(file.handle(), 0700) != 0) {
            throw FileSystemError::fromErrno("Could not make the installer executable", file.path().toStdString(),
                                             errno);
        }
    };
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    whenFutureEnds<UpdateHttpAnswer>(http_.download(std::move(request)), &context_,
                                     [path, promise](QFuture<UpdateHttpAnswer> done) {
        try {
            const UpdateHttpAnswer answer = takeFutureValue(std::move(done));
            // A 404, for example, gives "Failed to download installer (404).".
            if (!answer.isSuccess()) {
                throw std::runtime_error("Failed to download installer (" + std::to_string(answer.status) + ").");
            }
            promise->addResult(path);
        } catch (const TimeoutError&) {
            // Timeouts get their text here because failInstall shows the failure text directly and
            // does not go through updateErrorMessage.
            promise->setException(
                std::make_exception_ptr(std::runtime_error("Failed to download installer (timed out).")));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

// A launch that throws at once and one that fails later both lead to fallBackToManual, so a failed
// hand-off does not yet end the installation.
void UpdateState::handOff(const UpdateStatusSnapshot& status, const QString& installerPath,
                          const std::shared_ptr<QPromise<bool>>& done) {
    track("update_auto_install_started", releaseProperties(status));
    QFuture<void> launched;
    try {
        launched = handoff_.launch(
            installerPath,
            [this](const QString& text) {
                // Status texts from the launch replace installStatus_ while it runs.
                installStatus_ = text;
                notify();
            },
            updatesFolder_);
    } catch (...) {
        launched = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    whenFutureEnds<void>(launched, &context_, [this, status, installerPath, done](QFuture<void> finished) {
        if (const std::exception_ptr error = futureFailure(std::move(finished))) {
            fallBackToManual(status, installerPath, error, done);
            return;
        }
        track("update_auto_install_helper_spawned", releaseProperties(status));
        installStatus_ = QStringLiteral("Relaunching Orvelle…");
        notify();
        if (options_.exitCallback) {
            options_.exitCallback(0);
        } else {
            // QCoreApplication::exit tells the event loop to stop and returns, so the lines below
            // still run and the caller gets its result.
            QCoreApplication::exit(0);
        }
        isInstalling_ = false;
        notify();
        done->addResult(true);
        done->finish();
    });
}

// The launch failure is reported first, then the user is shown the folder. The result is true when
// that works, although the automatic installation failed; when it does not, failInstall reports
// the second failure and answers false.
void UpdateState::fallBackToManual(const UpdateStatusSnapshot& status, const QString& installerPath,
                                   std::exception_ptr error, const std::shared_ptr<QPromise<bool>>& done) {
    report(error);
    Json properties = releaseProperties(status);
    // The class is added to the properties once, so both the failure event and the later fallback
    // event carry it.
    properties["error_type"] = classifyError(withoutExceptionPrefix(failureText(error))).toStdString();
    track("update_auto_install_failed", properties);
    installStatus_ = QStringLiteral("Opening installer…");
    notify();
    try {
        openInstaller(installerPath);
    } catch (...) {
        failInstall(std::current_exception(), done);
        return;
    }
    installStatus_ = QStringLiteral(
        "We couldn't auto-install this update. The installer is open — complete it and relaunch Orvelle.");
    track("update_fallback_to_manual", properties);
    // installStatus_ is left set on purpose of the text above: the user still needs the
    // instruction after the installation has ended here.
    isInstalling_ = false;
    notify();
    done->addResult(true);
    done->finish();
}

void UpdateState::openInstaller(const QString& installerPath) {
    // The installer is never run from here: the user is shown the folder that holds it.
    const QString folder = QFileInfo(installerPath).absolutePath();
    // The empty function is tested first because calling one throws std::bad_function_call; the
    // user would then see that text instead of this one.
    if (!options_.openUrl || !options_.openUrl(QUrl::fromLocalFile(folder))) {
        throw std::runtime_error("Could not open installer.");
    }
}

// The common end of a failed installation. The status text is cleared so that only the error
// remains, while downloadProgress_ keeps its last value until the next installation sets it to
// 0.0. The members are settled before `done` finishes, so the caller can read errorMessage_ at
// once.
void UpdateState::failInstall(std::exception_ptr error, const std::shared_ptr<QPromise<bool>>& done) {
    report(error);
    installStatus_.reset();
    errorMessage_ = withoutExceptionPrefix(failureText(error));
    track("operation_failed", {{"operation", "installer_handoff"},
                               {"error_type", classifyError(*errorMessage_).toStdString()},
                               {"recoverable", true}});
    isInstalling_ = false;
    notify();
    done->addResult(false);
    done->finish();
}

}  // namespace orvelle
