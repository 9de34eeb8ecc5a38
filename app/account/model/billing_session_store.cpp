/*
 * Keeps the session text in a private file or in the desktop keyring, with a store that chooses
 * between the two on each call. Only SecretServiceUnavailable makes that choice fall back to the
 * file; other keyring failures go to the caller of load and save.
 */
#include "account/model/billing_session_store.h"

#include <cerrno>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "core/file_system_error.h"
#include "core/path_join.h"

namespace orvelle {

namespace {

constexpr std::size_t kMaxSessionFileBytes = std::size_t{1} << 20;

}  // namespace

FileBillingSessionStore::FileBillingSessionStore(QString path) : path_(std::move(path)) {}

std::optional<QByteArray> FileBillingSessionStore::load() {
    try {
        return QByteArray::fromStdString(readRegularFileBytes(path_, kMaxSessionFileBytes));
    } catch (const FileSystemError& error) {
        // Only a missing file counts as nothing stored; a file that exists but cannot be read
        // stays an error.
        if (error.osError() == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
}

void FileBillingSessionStore::save(const QByteArray& text) {
    replacePrivateFileAtomically(path_, text);
}

void FileBillingSessionStore::remove() {
    removeQuietly(path_);
}

// `keyring` may be null, which leaves the file alone in use; `file` must not be, since it is
// called unchecked.
PreferredBillingSessionStore::PreferredBillingSessionStore(std::unique_ptr<BillingSessionStore> keyring,
                                                           std::unique_ptr<BillingSessionStore> file)
    : keyring_(std::move(keyring)), file_(std::move(file)) {}

std::optional<QByteArray> PreferredBillingSessionStore::load() {
    if (keyring_) {
        try {
            if (std::optional<QByteArray> text = keyring_->load()) {
                return text;
            }
        } catch (const SecretServiceUnavailable&) {
        }
    }
    return file_->load();
}

void PreferredBillingSessionStore::save(const QByteArray& text) {
    if (keyring_) {
        try {
            // The order matters: if this save throws, the file has not been touched and still
            // holds the earlier text.
            keyring_->save(text);
            // The keyring holds the session now: a plain copy must not linger beside it.
            file_->remove();
            return;
        } catch (const SecretServiceUnavailable&) {
        }
    }
    file_->save(text);
}

// Both places are cleared because load falls back to the file: a copy left there would sign the
// user in again at the next start.
void PreferredBillingSessionStore::remove() {
    if (keyring_) {
        keyring_->remove();
    }
    file_->remove();
}

QString defaultBillingSessionFile() {
    return joinPath(appDataDirectory(), QStringLiteral("billing_session.json"));
}

std::unique_ptr<BillingSessionStore> defaultBillingSessionStore() {
    return std::make_unique<PreferredBillingSessionStore>(std::make_unique<SecretServiceSessionStore>(),
                                                          std::make_unique<FileBillingSessionStore>(
                                                              defaultBillingSessionFile()));
}

}  // namespace orvelle
