#include "x11.hpp"

#include <sstream>

namespace console {

namespace {

struct Search
{
    Windows ids;
    std::string failure;
};

// One search. xdotool exits 1 both when nothing matches (saying nothing)
// and when it fails (saying why on standard error): only the first means
// "none". A window that goes while xdotool reads it fails the search with
// X's BadWindow: that search is made again.
Search SearchTitled(const std::string& pattern)
{
    Ran search;
    for (int attempt = 0; attempt < 10; ++attempt) {
        search = Run({"xdotool", "search", "--name", pattern});
        if (!search.Exited(1) || search.err.find("BadWindow") == std::string::npos) {
            break;
        }
    }
    Search found;
    const bool none = search.Exited(1) && search.out.empty() && search.err.empty();
    if (!search.Exited(0) && !none) {
        found.failure = "xdotool search --name " + pattern + " failed: " + search.Describe();
        return found;
    }
    std::istringstream lines(search.out);
    for (std::string id; std::getline(lines, id);) {
        found.ids.push_back(id);
    }
    return found;
}

// Whether the window with this id still exists, once X has answered:
// asking for its title fails with X's BadWindow once it is gone. nullopt,
// with `failure`, if xdotool failed otherwise.
std::optional<bool> WindowExists(const std::string& id, std::string& failure)
{
    const Ran name = Run({"xdotool", "getwindowname", id});
    if (name.Exited(0)) {
        return true;
    }
    if (name.Exited(1) && name.err.find("BadWindow") != std::string::npos) {
        return false;
    }
    failure = "xdotool getwindowname " + id + " failed: " + name.Describe();
    return std::nullopt;
}

bool Focus(const std::string& id)
{
    return Capture({"xdotool", "windowfocus", "--sync", id}).has_value();
}

} // namespace

std::runtime_error ToolFailed(const std::string& command, const Ran& ran)
{
    return std::runtime_error(command + " failed: " + ran.Describe());
}

Windows WindowsTitled(const std::string& pattern, const std::function<bool(const Windows&)>& enough)
{
    Search last;
    Eventually([&] {
        last = SearchTitled(pattern);
        return last.failure.empty() && enough(last.ids);
    });
    if (!last.failure.empty()) {
        throw std::runtime_error(last.failure);
    }
    return last.ids;
}

bool WindowGone(const std::string& id)
{
    std::optional<bool> exists;
    std::string failure;
    Eventually([&] {
        exists = WindowExists(id, failure);
        return exists == false;
    });
    if (!exists) {
        throw std::runtime_error(failure);
    }
    return !*exists;
}

bool PressKeys(const std::string& id, const std::vector<std::string>& keys)
{
    std::vector<std::string> command{"xdotool", "key"};
    command.insert(command.end(), keys.begin(), keys.end());
    return Focus(id) && Capture(command);
}

bool TypeText(const std::string& id, const std::string& text)
{
    return Focus(id) && Capture({"xdotool", "type", text});
}

std::string Screenshot(const std::string& id, const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    const bool saved = (!id.empty() && Capture({"import", "-window", id, file.string()})) ||
                       Capture({"import", "-window", "root", file.string()});
    return saved ? "screenshot: " + file.string() : "(import could not take a screenshot)";
}

} // namespace console
