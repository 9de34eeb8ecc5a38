/*
 * Checks the order in which the Node.js binary, the telemetry script and ffmpeg are looked up: an
 * environment variable first, then places tied to the program's folder. Each test builds a small
 * install tree of empty files in a temporary folder and compares the resolved paths with the ones
 * it placed. The steps of a test depend on their order, because files placed earlier stay there
 * and a later candidate has to win over them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "support/test_folders.h"
#include "telemetry/model/telemetry_tool_locations.h"
#include "telemetry_test_data.h"

using namespace orvelle;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::TempFolder;
using orvelle::testing::writeTextFile;

namespace {

class ToolLocationsTest : public ::testing::Test {
protected:
    // Variables set on the developer's machine would otherwise decide the results. The program
    // folder is made here because some lookups run before a test has placed a file in it.
    void SetUp() override {
        environment.unset(kNodeBinaryVariable);
        environment.unset(kTelemetryCliVariable);
        environment.unset("FFMPEG_BINARY_PATH");
        QDir().mkpath(program);
    }

    // Makes the parent folders first, since writing the file does not create them, and returns the
    // full path for comparison with a resolver's answer.
    QString place(const QString& relative) {
        const QString path = folder.file(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeTextFile(path, "");
        return path;
    }

    // Turns the expected exception into its message. A resolver that returns normally gives an
    // empty string, so comparing with a message also fails when nothing was thrown.
    std::string locationFailure(const std::function<void()>& resolve) {
        try {
            resolve();
        } catch (const TelemetryToolLocationError& error) {
            return error.what();
        }
        return std::string();
    }

    // Has to stay above `program`, whose initialiser calls folder.file(): members are initialised
    // in the order of their declaration.
    TempFolder folder;
    ScopedEnvironment environment;
    // The program runs three folders below the root of the temporary folder.
    QString program = folder.file(QStringLiteral("install/app/bin"));
};

}  // namespace

TEST_F(ToolLocationsTest, NodeOverrideThenTheRuntimeBesideTheProgramThenThePath) {
    // With no variable and no runtime in place, the answer is the bare command name rather than a
    // file path.
    EXPECT_EQ(resolveNodeBinary(program), QStringLiteral("node"));

    const QString local = place(QStringLiteral("install/app/bin/runtime/node"));
    EXPECT_EQ(resolveNodeBinary(program), local);

    environment.set(kNodeBinaryVariable, QStringLiteral("   "));  // blank counts as unset
    EXPECT_EQ(resolveNodeBinary(program), local);

    const QString chosen = place(QStringLiteral("tools/node"));
    environment.set(kNodeBinaryVariable, chosen);
    EXPECT_EQ(resolveNodeBinary(program), chosen);

    // A missing override fails even though a runtime sits beside the program.
    const QString missing = folder.file(QStringLiteral("nowhere/node"));
    environment.set(kNodeBinaryVariable, missing);
    EXPECT_EQ(locationFailure([&] { resolveNodeBinary(program); }),
              "ORVELLE_NODE_BINARY is set but file does not exist: " + missing.toStdString());

    // A relative override is taken from the current folder.
    const QString previous = QDir::currentPath();
    // From here "tools/node" names the same file as `chosen`, which is an absolute path.
    QDir::setCurrent(folder.path());
    environment.set(kNodeBinaryVariable, QStringLiteral("tools/node"));
    EXPECT_EQ(resolveNodeBinary(program), chosen);
    QDir::setCurrent(previous);
}

TEST_F(ToolLocationsTest, ScriptIsFoundBesideOrAboveTheProgramNeverAboveTheCurrentFolder) {
    // A script planted above the current folder is not run.
    const QString planted = folder.file(QStringLiteral("downloads/evil/here"));
    QDir().mkpath(planted);
    place(QStringLiteral("downloads/scripts/telemetry/extract_telemetry.cjs"));
    const QString previous = QDir::currentPath();
    // Two steps up from downloads/evil/here is downloads, where the planted script would match.
    // The program's own parent folders hold no script yet, so the lookup has to fail.
    QDir::setCurrent(planted);
    EXPECT_EQ(locationFailure([&] { resolveCliScript(program); }),
              "Could not locate telemetry runtime script. Reinstall Orvelle or set ORVELLE_TELEMETRY_CLI.");

    // Three folders above the program.
    const QString upward = place(QStringLiteral("scripts/telemetry/extract_telemetry.cjs"));
    EXPECT_EQ(resolveCliScript(program), upward);
    EXPECT_EQ(findScriptUpward(program), upward);
    // The nearest one wins.
    const QString nearer = place(QStringLiteral("install/scripts/telemetry/extract_telemetry.cjs"));
    // install is two folders above install/app/bin and the earlier script is three above; both
    // exist now.
    EXPECT_EQ(resolveCliScript(program), nearer);
    // The installed runtime beside the program before any of them.
    const QString installed = place(QStringLiteral("install/app/bin/telemetry_runtime/extract_telemetry.cjs"));
    EXPECT_EQ(resolveCliScript(program), installed);
    // The override before everything; a missing one fails.
    const QString chosen = place(QStringLiteral("mine.cjs"));
    environment.set(kTelemetryCliVariable, chosen);
    EXPECT_EQ(resolveCliScript(program), chosen);
    // Three other scripts could still be found at this point, so the failure shows that a missing
    // override does not fall back to them.
    environment.set(kTelemetryCliVariable, folder.file(QStringLiteral("gone.cjs")));
    EXPECT_EQ(locationFailure([&] { resolveCliScript(program); }),
              "ORVELLE_TELEMETRY_CLI is set but file does not exist: " +
                  folder.file(QStringLiteral("gone.cjs")).toStdString());
    // The current folder belongs to the whole process, so later tests would inherit the change.
    QDir::setCurrent(previous);
}

TEST_F(ToolLocationsTest, FfmpegFromItsVariableThenBesideTheProgramElseNone) {
    EXPECT_EQ(resolveFfmpegPath(program), std::nullopt);
    const QString local = place(QStringLiteral("install/app/bin/runtime/ffmpeg"));
    EXPECT_EQ(resolveFfmpegPath(program), local);
    // Unlike the Node.js and script overrides, a variable naming a missing file is passed over
    // here and the copy beside the program is used.
    environment.set("FFMPEG_BINARY_PATH", folder.file(QStringLiteral("missing-ffmpeg")));
    EXPECT_EQ(resolveFfmpegPath(program), local);
    const QString chosen = place(QStringLiteral("ffmpeg"));
    environment.set("FFMPEG_BINARY_PATH", chosen);
    EXPECT_EQ(resolveFfmpegPath(program), chosen);
}
