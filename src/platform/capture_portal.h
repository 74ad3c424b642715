#pragma once
// The desktop portal's interactive screenshot (org.freedesktop.portal.Screenshot)
// over the session bus, for Wayland desktops that keep screen pixels to
// themselves.
#include <chrono>
#include <string>

#include "common/result.h"
#include "platform/capture.h"

namespace platform {

inline constexpr const char* PORTAL_TOOL = "xdg-desktop-portal";
// The error text of a request that found no answer before the deadline.
inline constexpr const char* PORTAL_TIMED_OUT = "portal: timed out";

// Asks for a screenshot (an interactive one, where the user picks the area,
// or the screen as it is) and copies the picture the portal hands back to
// `path`. A cancel by the user ends with status 1 and no text.
// Errors: "xdg-desktop-portal: {}" when the bus or the portal cannot be
// reached, PORTAL_TIMED_OUT after the deadline.
common::Result<CaptureEnd> portal_capture(const std::string& path, bool interactive,
                                          std::chrono::steady_clock::time_point deadline);

// True when a portal on the session bus offers the Screenshot interface
// (asked by introspection, which starts a portal that is installed but not
// yet running). A bus or portal that does not answer in time counts as none.
bool portal_offers_screenshot();

// Abandons every pending request (the program is quitting).
void portal_cancel_all();

}  // namespace platform
