#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace orvelle {

// Where the session text (with its tokens) is kept between runs. Calls block on disk or on the
// desktop's Secret Service, so the sign-in runs them on a worker of its own, one at a time; an
// implementation is used by one thread at a time and keeps no thread-bound state.
class BillingSessionStore {
public:
    virtual ~BillingSessionStore() = default;
    // The stored text; none when nothing is stored. Throws when the store cannot be read.
    virtual std::optional<QByteArray> load() = 0;
    // Keeps `text`, replacing what was stored. Throws with a text for the user when it cannot.
    virtual void save(const QByteArray& text) = 0;
    // Forgets the stored text; never throws.
    virtual void remove() = 0;
};

// No Secret Service answered on the session bus.
class SecretServiceUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `billing_session.json`: created owner-only (0600) through a ".tmp" sibling that is flushed and
// renamed over it. A file larger than 1 MiB is not a session and fails the read.
class FileBillingSessionStore final : public BillingSessionStore {
public:
    explicit FileBillingSessionStore(QString path);
    std::optional<QByteArray> load() override;
    void save(const QByteArray& text) override;
    void remove() override;
    const QString& path() const { return path_; }

private:
    QString path_;
};

// One item of the desktop keyring (our own schema), found by its `item` attribute. Every call
// throws SecretServiceUnavailable when no Secret Service answers.
class SecretServiceSessionStore final : public BillingSessionStore {
public:
    explicit SecretServiceSessionStore(QString itemName = QStringLiteral("billing_session"));
    std::optional<QByteArray> load() override;
    void save(const QByteArray& text) override;
    void remove() override;

private:
    QString itemName_;
};

// The keyring while a Secret Service answers, else the file. A file from an earlier run (or from
// a run without a keyring) is read when the keyring holds nothing, and removed once a save has
// put the session in the keyring.
class PreferredBillingSessionStore final : public BillingSessionStore {
public:
    PreferredBillingSessionStore(std::unique_ptr<BillingSessionStore> keyring,
                                 std::unique_ptr<BillingSessionStore> file);
    std::optional<QByteArray> load() override;
    void save(const QByteArray& text) override;
    void remove() override;

private:
    std::unique_ptr<BillingSessionStore> keyring_;
    std::unique_ptr<BillingSessionStore> file_;
};

// "billing_session.json" in the application-data folder.
QString defaultBillingSessionFile();
// The program's store: the keyring, else that file.
std::unique_ptr<BillingSessionStore> defaultBillingSessionStore();

}  // namespace orvelle
