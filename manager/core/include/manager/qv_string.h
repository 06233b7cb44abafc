#pragma once

// The manager's own small heap string, used for the paths of the clip key files. Its block
// comes from the plain heap functions; a failed allocation leaves the object empty with a null
// text and throws a pointer to OutOfMemoryText.

#include <cstddef>
#include <memory>
#include <string>

namespace manager {

class QvString {
public:
    static constexpr const char* OutOfMemoryText = "QvString failed, out of memory!";

    QvString();
    QvString(const char* text); // null reads as ""
    QvString(const QvString& other);
    ~QvString();

    QvString& operator=(const char* text);
    QvString& operator=(const QvString& other);

    void Append(const QvString& other);
    // The text itself, not a copy; null after a failed allocation.
    const char* c_str() const { return text_; }
    int length() const { return length_; }
    // The text up to its first NUL, as the class library's string.
    operator std::string() const;

    // Test seam: the resize function every allocation goes through (realloc by default);
    // nullptr restores the default.
    using Reallocator = void* (*)(void* block, std::size_t size);
    static void setReallocator(Reallocator fn);

private:
    // Gives the block room for `length` characters and the NUL, or throws.
    void resize(int length);

    char* text_ = nullptr;
    int length_ = 0;
};

// A copy of `left` with `right` appended; the caller owns the result.
std::unique_ptr<QvString> operator+(const QvString& left, const char* right);

// The manager's clipboard folder, ending with a separator; set at start by the main window.
extern QvString ClipboardFolder;

} // namespace manager
