#pragma once

// The installation information: which driver module serves which hardware ID.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kernel_host {

struct DriverBinding {
    std::string hardwareId;
    std::string module;
};

class InstallationInfo {
public:
    // Lines of "hardware-ID module"; blank lines and lines starting with '#' are skipped. A
    // module name is letters, digits, '_' and '-' only, as it names a file beside the host.
    static std::optional<InstallationInfo> parse(std::string_view text,
                                                 std::string* error = nullptr);
    static std::optional<InstallationInfo> load(const std::filesystem::path& file,
                                                std::string* error = nullptr);

    // The module of the first hardware ID that has one; a device lists its most specific ID
    // first.
    std::optional<std::string> moduleFor(const std::vector<std::string>& hardwareIds) const;

    const std::vector<DriverBinding>& bindings() const { return bindings_; }

private:
    std::vector<DriverBinding> bindings_;
};

} // namespace kernel_host
