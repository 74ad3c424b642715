#pragma once
// One shot: the region the user selects (or the screen under the pointer) is
// stored in the history and opened in the beautify window. One job at a time,
// on its own thread.
#include <string>

#include "platform/capture.h"

namespace lib {

class App;

// Texts of a failed capture that the user reads.
inline constexpr const char* CAPTURE_NOT_ALLOWED =
    "Установите программу захвата экрана (maim и slop, grim и slurp или портал рабочего стола), затем "
    "перезапустите приложение.";

// A capture that leaves no picture and was no cancel reads "Screen capture
// failed: " and what happened to the tool (platform::describe_failure).
//
// Called on the main thread; never waits for the selection. Without a usable
// capture backend the onboarding window opens instead; while a job runs the
// request is dropped ("[screenshot] already busy" on standard error).
void start_capture(App& app, platform::CaptureMode mode = platform::CaptureMode::Region);

}  // namespace lib
