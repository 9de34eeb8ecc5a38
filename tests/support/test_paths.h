#pragma once

#include <QString>

namespace orvelle::testing {

// A clip made by tools/make-fixtures for this build tree (frame_index.mp4, testsrc_sine.mp4,
// rotated_90.mp4, equirect_2to1.mp4, tone_440.wav, tone_440.m4a).
QString mediaFixture(const QString& name);

// A file of the shared camera recordings, or an empty string when they are not on this machine
// (tests then skip). ORVELLE_SHARED_FIXTURES overrides the location.
QString sharedFixture(const QString& relative);

// A program built beside `orvelle` (the program itself or a tests/helpers program).
QString builtProgram(const QString& name);

QString sourceFile(const QString& relative);

// The data folder the build copies beside the program (assets, fonts), as `main` passes it on.
QString programDataFolder();

// A folder of the build tree's test-output where a test leaves what a person may look at (made
// when missing).
QString testOutputFolder(const QString& name);

// The fonts the build copies beside the program, and the fontconfig file that pins tests to them.
QString bundledFontsFolder();
QString fontconfigFile();

}  // namespace orvelle::testing
