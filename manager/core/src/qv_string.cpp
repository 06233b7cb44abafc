/*
 * Owns a heap block holding zero-terminated text, and every size change goes through one
 * replaceable reallocation function. Each constructor and assignment measures its source, resizes
 * to length plus one and copies the bytes. A failed allocation frees the block, empties the string
 * and throws OutOfMemoryText.
 */
#include "manager/qv_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace manager {

namespace {

void* defaultRealloc(void* block, std::size_t size) {
    return std::realloc(block, size);
}

// Shared by every QvString; setReallocator puts the realloc default back when handed null.
QvString::Reallocator reallocator = &defaultRealloc;

int measure(const char* text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

} // namespace

QvString ClipboardFolder;

void QvString::setReallocator(Reallocator fn) {
    reallocator = fn ? fn : &defaultRealloc;
}

// Only the block changes here: length_ is set by the caller after copying, and the extra byte
// always leaves room for the terminator, so resize(0) yields one byte.
void QvString::resize(int length) {
    void* block = reallocator(text_, static_cast<std::size_t>(length) + 1);
    if (!block) {
        // realloc leaves the old block alive on failure; it is ours to free.
        std::free(text_);
        text_ = nullptr;
        length_ = 0;
        throw OutOfMemoryText;
    }
    text_ = static_cast<char*>(block);
}

QvString::QvString() {
    resize(0);
    text_[0] = '\0';
}

QvString::QvString(const char* text) {
    const int n = measure(text);
    resize(n);
    if (n)
        std::memcpy(text_, text, static_cast<std::size_t>(n));
    text_[n] = '\0';
    length_ = n;
}

QvString::QvString(const QvString& other) {
    // A source with no block counts as empty, so copying it gives a one-byte string holding only
    // the terminator.
    const int n = other.text_ ? other.length_ : 0;
    resize(n);
    if (n)
        std::memcpy(text_, other.text_, static_cast<std::size_t>(n));
    text_[n] = '\0';
    length_ = n;
}

QvString::~QvString() {
    std::free(text_);
}

QvString& QvString::operator=(const char* text) {
    const int n = measure(text);
    // The text may lie inside our own block, which the resize may move.
    const std::string copy(text ? text : "", static_cast<std::size_t>(n));
    resize(n);
    std::memcpy(text_, copy.data(), static_cast<std::size_t>(n));
    text_[n] = '\0';
    length_ = n;
    return *this;
}

QvString& QvString::operator=(const QvString& other) {
    if (this == &other)
        return *this;
    const int n = other.text_ ? other.length_ : 0;
    resize(n);
    if (n)
        std::memcpy(text_, other.text_, static_cast<std::size_t>(n));
    text_[n] = '\0';
    length_ = n;
    return *this;
}

void QvString::Append(const QvString& other) {
    if (other.length_ == 0 || !other.text_)
        return;
    // With own 3 and add 4 the block grows to 8 bytes, the new text lands at offset 3 and the
    // terminator at 7.
    const int own = text_ ? length_ : 0;
    const int add = other.length_;
    // Appending an object to itself: keep its text before the block moves.
    const std::string copy(other.text_, static_cast<std::size_t>(add));
    resize(own + add);
    std::memcpy(text_ + own, copy.data(), static_cast<std::size_t>(add));
    length_ = own + add;
    text_[length_] = '\0';
}

QvString::operator std::string() const {
    return text_ ? std::string(text_) : std::string();
}

std::unique_ptr<QvString> operator+(const QvString& left, const char* right) {
    // The copy is made without a throwing allocation, so a failure surfaces as the same
    // OutOfMemoryText as a failed resize; a null right measures as empty and appends nothing.
    auto result = std::unique_ptr<QvString>(new (std::nothrow) QvString(left));
    if (!result)
        throw QvString::OutOfMemoryText;
    result->Append(QvString(right));
    return result;
}

} // namespace manager
