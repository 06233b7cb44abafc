#pragma once

// Where the build put its programs and where its sources are, for a test program started by
// CTest or by hand from any folder. The build tells each test program (tavlo_add_test);
// TAVLO_BIN_DIR and TAVLO_SOURCE_DIR in the environment override it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if !defined(TAVLO_TEST_BIN_DIR) || !defined(TAVLO_TEST_SOURCE_DIR) ||                             \
    !defined(TAVLO_TEST_BUILD_DIR)
#error "the folders of the build come from tavlo_add_test"
#endif

namespace tavlo::testing {

inline std::filesystem::path folderFromEnvironment(const char* name, const char* built) {
    const char* value = std::getenv(name);
    return value && *value ? value : built;
}

// bin/ of the build: every program, library and data folder a user runs.
inline std::filesystem::path binDir() {
    return folderFromEnvironment("TAVLO_BIN_DIR", TAVLO_TEST_BIN_DIR);
}

inline std::filesystem::path sourceDir() {
    return folderFromEnvironment("TAVLO_SOURCE_DIR", TAVLO_TEST_SOURCE_DIR);
}

inline std::filesystem::path buildDir() {
    return TAVLO_TEST_BUILD_DIR;
}

// tests/ of the build, where this test program and its helper programs are.
inline std::filesystem::path testsDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Whether a program or file the build puts into bin/ is there: a test that needs it fails with
// this rather than skipping, as the build was meant to make it.
inline ::testing::AssertionResult builtInBin(const std::string& name) {
    const std::filesystem::path path = binDir() / name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path.string() << " is missing: build it first (cmake --build " << buildDir().string()
           << ")";
}

} // namespace tavlo::testing
