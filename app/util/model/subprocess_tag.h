#pragma once

#include <array>
#include <string_view>

#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

// The kind of work a registered child process does; a cancel kills one tag's processes.
enum class SubprocessTag {
    export_,  // name "export" (a C++ keyword): the FFmpeg runs of an export and its encoder preflights
    telemetry,
    waveform,
    // Media descriptions and thumbnails of the workspace.
    media,
    // The timeline's filmstrip frame grabs: background work whose failures nobody is told of.
    filmstrip,
};

inline constexpr std::array<std::string_view, 5> subprocessTagNames{"export", "telemetry", "waveform", "media",
                                                                    "filmstrip"};

// The operation under which an unexpected non-zero exit of a process of that tag is reported.
constexpr FailureOperation failureOperationForTag(SubprocessTag tag) {
    switch (tag) {
        case SubprocessTag::export_:
            return FailureOperation::childExport;
        case SubprocessTag::telemetry:
            return FailureOperation::childTelemetry;
        case SubprocessTag::waveform:
            return FailureOperation::childWaveform;
        case SubprocessTag::media:
        case SubprocessTag::filmstrip:
            return FailureOperation::childOther;
    }
    return FailureOperation::childOther;
}

}  // namespace orvelle
