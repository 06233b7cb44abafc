/*
 * Builds one comma-separated layout record as text and converts line feeds to CR LF for writing.
 */
#include "tavlo/layout_writer.h"

namespace tavlo {

std::string LayoutRecordLine(int key, int layer, int functionType, std::string_view caption,
                             int autoRepeat, std::string_view param, int timeDelays,
                             std::string_view codes) {
    std::string line = std::to_string(key) + ',' + std::to_string(layer) + ',' +
                       std::to_string(functionType) + ",\"";
    line += caption;
    line += "\"," + std::to_string(autoRepeat) + ',';
    // The parameter goes in unquoted and unchecked, so the caller must keep commas out of it.
    line += param;
    line += ',' + std::to_string(timeDelays) + ",\"";
    line += codes;
    line += "\"\n";
    return line;
}

std::string TextFileBytes(std::string_view text) {
    std::string bytes;
    // Allows one extra byte per sixteen characters for inserted carriage returns; more line feeds
    // simply grow the string.
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

} // namespace tavlo
