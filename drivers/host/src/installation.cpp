#include "kernel_host/installation.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kernel_host {

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

bool validModule(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

} // namespace

std::optional<InstallationInfo> InstallationInfo::parse(std::string_view text, std::string* error) {
    InstallationInfo info;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& why) -> std::optional<InstallationInfo> {
        if (error)
            *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string id, module, extra;
        if (!(words >> id) || id[0] == '#')
            continue;
        if (!(words >> module))
            return bad("no module for " + id);
        if (words >> extra)
            return bad("more than a hardware ID and a module");
        if (!validModule(module))
            return bad("invalid module name " + module);
        id = upper(id);
        for (const auto& b : info.bindings_)
            if (b.hardwareId == id && b.module != module)
                return bad(id + " is bound twice");
        info.bindings_.push_back({id, module});
    }
    return info;
}

std::optional<InstallationInfo> InstallationInfo::load(const std::filesystem::path& file,
                                                       std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto info = parse(text.str(), error);
    if (!info && error)
        *error = file.string() + ": " + *error;
    return info;
}

std::optional<std::string>
InstallationInfo::moduleFor(const std::vector<std::string>& hardwareIds) const {
    for (const auto& id : hardwareIds) {
        const std::string key = upper(id);
        for (const auto& b : bindings_)
            if (b.hardwareId == key)
                return b.module;
    }
    return std::nullopt;
}

} // namespace kernel_host
