#pragma once

#include <QString>

#include <string>
#include <vector>

namespace orvelle::testing {

// One run of a program found on the PATH, standard output into a file.
struct ToolRun {
    int exitCode = -1;
    std::string errorOutput;
    // The Node.js process's own peak resident set (VmHWM), read by the process itself as it
    // exits: wait4's figure after posix_spawn would carry the test program's own high-water mark.
    long peakResidentKiB = 0;
};

ToolRun runProgram(const std::vector<std::string>& arguments, const QString& outputFile);

// The extraction tool under node with `arguments`, its document into `outputFile`.
ToolRun runTelemetryTool(const std::vector<std::string>& arguments, const QString& outputFile);

// Why the real tool cannot run here (no node, its npm packages missing, no shared recordings),
// or empty when it can.
std::string telemetryToolMissingReason();

std::string toolFileText(const QString& path);
std::string lastLineOf(const std::string& text);

}  // namespace orvelle::testing
