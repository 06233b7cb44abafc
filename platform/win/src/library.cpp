#include "win/library.h"

#include "win/system.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace win {

void* loadLibrary(std::string_view fileName) {
    std::string base(fileName);
    // A name with a folder is looked for in that folder instead of the program's.
    std::filesystem::path folder = programFolder();
    if (const std::size_t slash = base.find_last_of('/'); slash != std::string::npos) {
        folder = base.substr(0, slash);
        base = base.substr(slash + 1);
    }
    if (base.size() > 4) {
        std::string ext = base.substr(base.size() - 4);
        for (char& c : ext)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".dll")
            base.resize(base.size() - 4);
    }
    if (base.empty())
        return nullptr;
    const std::string so = "lib" + base + ".so";
    const std::filesystem::path own = folder / so;
    std::error_code ec;
    if (std::filesystem::exists(own, ec))
        if (void* h = ::dlopen(own.c_str(), RTLD_NOW | RTLD_LOCAL))
            return h;
    // A bare name makes the loader search the system's library path.
    return ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* getProcAddress(void* library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

bool freeLibrary(void* library) {
    return library && ::dlclose(library) == 0;
}

} // namespace win
