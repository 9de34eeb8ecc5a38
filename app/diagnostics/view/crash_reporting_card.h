#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace orvelle {

class CrashReporting;
class SwitchRow;

// The four values of the crash reporting state the card shows.
struct CrashReportingCardValues {
    bool enabled = false;
    bool busy = false;
    bool started = false;
    std::optional<QString> statusMessage;

    static CrashReportingCardValues of(const CrashReporting& reporting);
};

// The user's control over app error reports: the "App error reports" switch (the saved consent),
// what reports hold, "Send test report" while reporting runs, and the outcome of the last action
// as selectable text (a report id can be copied). It keeps nothing of its own: at every change
// of the one CrashReporting it shows that object's values again, and its two controls call its
// setEnabled and sendTestReport. Both controls are inactive while an action runs. UI thread;
// `reporting` outlives the card.
class CrashReportingCard : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* explanationText =
        "On by default to help us fix problems. You can turn reporting off here. App error reports are sent to "
        "Sentry. Reports include code locations, app version, operating system, failed operations, memory usage, "
        "UI stalls and available native crash stacks. Error messages, project content, media, GPS and account "
        "details are omitted. Native memory dumps and session recordings are not collected. Reports can be saved "
        "locally for up to 14 days for delivery when online. Turning reporting off removes pending reports. Sentry "
        "receives your network IP when a report is sent. This is separate from usage analytics.";

    explicit CrashReportingCard(CrashReporting& reporting, QWidget* parent = nullptr);
    ~CrashReportingCard() override;

    // What the card shows for `values`; every notification of the state comes here.
    void showValues(const CrashReportingCardValues& values);

    SwitchRow* switchRow() const { return switch_; }
    QLabel* explanation() const { return explanation_; }
    QPushButton* testReportButton() const { return testReport_; }
    QLabel* statusLine() const { return status_; }

private:
    CrashReporting& reporting_;
    SwitchRow* switch_;
    QLabel* explanation_;
    QPushButton* testReport_;
    QLabel* status_;
};

}  // namespace orvelle
