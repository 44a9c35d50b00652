// Windows on the virtual X display the Wine runtime started, as a person at
// it finds and types into them (xdotool), and their screenshots
// (ImageMagick's import). There is no window manager: a window cannot be
// activated, and input focus is enough for keys to reach it.
#pragma once

#include "runner.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace console {

// A tool that failed: no answer about windows, the registry or folders, so
// the case fails with what the tool said.
std::runtime_error ToolFailed(const std::string& command, const Ran& ran);

using Windows = std::vector<std::string>; // window ids

// Searches for the windows whose title matches `pattern` until `enough`
// holds for those found, or the patience has passed, and gives the last
// ones found. A display busy under load may refuse xdotool for a moment, so
// a failed search is made again; one that never answers throws, with what
// xdotool said: never taken as "no window".
Windows WindowsTitled(
    const std::string& pattern, const std::function<bool(const Windows&)>& enough =
                                    [](const Windows& /*ids*/) { return true; });

// Whether the window `id` is gone, once X has said so within the patience;
// throws if xdotool fails otherwise.
bool WindowGone(const std::string& id);

// Keys, by xdotool's names ("5", "Return", "ctrl+z"), pressed in window `id`.
[[nodiscard]] bool PressKeys(const std::string& id, const std::vector<std::string>& keys);
// Text typed into window `id` character by character, as at a keyboard.
[[nodiscard]] bool TypeText(const std::string& id, const std::string& text);

// A screenshot of window `id` (of the whole display if it is gone, or if
// `id` is empty) saved as `file`: what to say about it in a failure message.
std::string Screenshot(const std::string& id, const std::filesystem::path& file);

} // namespace console
