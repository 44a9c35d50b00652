#include "registry.hpp"

#include "wine.hpp"
#include "x11.hpp"

#include <sstream>
#include <stdexcept>

namespace console::registry {

namespace {

const std::string kEnvironmentKey =
    R"(HKLM\System\CurrentControlSet\Control\Session Manager\Environment)";

} // namespace

Keys Query(const std::string& key, bool may_be_missing)
{
    const Ran query = wine::Run("reg", {"query", key, "/s"});
    if (may_be_missing && query.Exited(1) &&
        (query.out + query.err).find("Unable to find") != std::string::npos) {
        return {};
    }
    if (!query.Exited(0)) {
        throw ToolFailed("reg query " + key, query);
    }
    Keys keys;
    std::string current;
    std::istringstream lines(query.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("HKEY_", 0) == 0) {
            current = line;
            keys[current];
        } else if (line.rfind("    ", 0) == 0) {
            // "    NAME    TYPE    DATA"
            const size_t type = line.find("    ", 4);
            const size_t data = line.find("    ", type + 4);
            if (type != std::string::npos) {
                keys[current][line.substr(4, type - 4)] =
                    data == std::string::npos ? "" : line.substr(data + 4);
            }
        }
    }
    return keys;
}

std::string SystemPath()
{
    for (const auto& [key, values] : Query(kEnvironmentKey)) {
        if (key.ends_with("\\Environment") && values.contains("PATH")) {
            return values.at("PATH");
        }
    }
    throw std::runtime_error("the registry holds no system PATH");
}

std::vector<std::string> EntriesOf(const std::string& path)
{
    std::vector<std::string> entries;
    std::istringstream split(path);
    for (std::string entry; std::getline(split, entry, ';');) {
        if (!entry.empty()) {
            entries.push_back(entry);
        }
    }
    return entries;
}

void SetSystemPath(const std::string& path)
{
    const Ran set = wine::Run(
        "reg", {"add", kEnvironmentKey, "/v", "PATH", "/t", "REG_EXPAND_SZ", "/d", path, "/f"});
    if (!set.Exited(0) || SystemPath() != path) {
        throw ToolFailed("reg add PATH", set);
    }
}

} // namespace console::registry
