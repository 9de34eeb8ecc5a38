/*
 * Runs the tools/check-layering program over throwaway source trees and checks which #include
 * lines it accepts for a file at a given path. Each table row goes through refused(), which writes
 * the one-line file, starts the program as a child process and turns its exit code into a yes or
 * no. The answer depends on the path as well as the header: QLabel is refused under paint and
 * accepted under view.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "support/test_folders.h"
#include "support/test_paths.h"

using orvelle::testing::TempFolder;

namespace {

// Runs tools/check-layering over a tree holding one file with one line; true when it refuses it.
bool refused(const QString& file, const QByteArray& line) {
    TempFolder tree;
    const QString path = tree.file(file);
    // QFile creates a file but not the folders above it, so the nested path has to exist before
    // the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile source(path);
    EXPECT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(line + "\n");
    source.close();
    QProcess check;
    check.start(orvelle::testing::sourceFile(QStringLiteral("tools/check-layering")),
                {tree.path(), QStringLiteral(ORVELLE_QT_HEADERS_DIR)});
    EXPECT_TRUE(check.waitForFinished(30000));
    // Exit code 2 is ruled out here because the return below would read it as "accepted": only
    // code 1 counts as a refusal.
    EXPECT_NE(check.exitCode(), 2) << check.readAllStandardError().toStdString();
    return check.exitCode() == 1;
}

}  // namespace

TEST(CheckLayering, RefusesEachHeaderOfAHigherLayerHoweverItIsNamed) {
    struct Case {
        const char* file;
        const char* line;
        bool refused;
    };
    // The same line can appear with both answers: "core/json.h" passes from app/core and is
    // refused from runner/main.
    const Case cases[] = {
        {"app/x/model/a.cpp", "#include <QtGui/QTransform>", true},
        {"app/x/model/a.h", "#include <QTransform>", true},
        {"app/x/model/a.cpp", "#  include <qtransform.h>", true},
        {"app/x/model/a.cpp", "#include <QtSvg/QSvgRenderer>", true},
        {"app/core/a.cpp", "#include <QWidget>", true},
        {"app/x/a.cpp", "#include <QtWidgets/qlabel.h>", true},
        {"app/x/model/a.cpp", "#include \"y/paint/painter.h\"", true},
        {"app/x/model/a.cpp", "#include <QString>", false},
        {"app/x/model/a.cpp", "#include <QtCore/QTimer>", false},
        {"app/x/model/a.cpp", "#include <QtConcurrent/QtConcurrentRun>", false},
        {"app/x/model/a.cpp", "#include <QNetworkReply>", false},
        {"app/x/paint/a.cpp", "#include <QtGui/QTransform>", false},
        {"app/x/paint/a.cpp", "#include <QLabel>", true},
        {"app/x/paint/a.cpp", "#include <QtWidgets/QWidget>", true},
        {"app/x/paint/a.cpp", "#include \"y/view/screen.h\"", true},
        {"app/x/view/a.cpp", "#include <QLabel>", false},
        {"app/core/a.cpp", "#include \"diagnostics/model/failure_errors.h\"", true},
        {"app/core/a.cpp", "#include \"core/json.h\"", false},
        {"app/core/a.cpp", "#include \"channels/user_folders.h\"", false},
        {"runner/main/a.cpp", "#include \"core/json.h\"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused(QString::fromLatin1(c.file), c.line), c.refused) << c.file << ": " << c.line;
    }
}
