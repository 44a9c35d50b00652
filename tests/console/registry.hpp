// The prefix's registry, as Windows' own reg.exe reads and writes it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace console::registry {

// `reg query KEY /s`: every key below KEY, with its values' data by name.
using Keys = std::map<std::string, std::map<std::string, std::string>>;

// Every key below `key`. `may_be_missing`: a key that is not there reads
// as no keys; otherwise it, like any failure of reg, throws.
Keys Query(const std::string& key, bool may_be_missing = false);

// The system PATH as the registry holds it, and its entries without the
// empty ones.
std::string SystemPath();
std::vector<std::string> EntriesOf(const std::string& path);
// Sets the system PATH (as REG_EXPAND_SZ, as Windows keeps it).
void SetSystemPath(const std::string& path);

} // namespace console::registry
