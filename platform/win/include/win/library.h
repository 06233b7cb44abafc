#pragma once

#include <string_view>

namespace win {

// A library loaded by its Windows file name: "X.dll" (or "X") is libX.so, looked for in the
// program's own folder first and then on the system's library path. Null when not found.
void* loadLibrary(std::string_view fileName);
// The entry `name` of a loaded library, or null.
void* getProcAddress(void* library, const char* name);
bool freeLibrary(void* library);

} // namespace win
