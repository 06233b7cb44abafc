#include "designer/layout_file.h"

#include "designer/catalogue.h"

#include "tavlo/layout_writer.h"
#include "tavlo/text_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace designer {

const char* const FileNotFoundText = "Error:  file not found";
const char* const InvalidDeviceText = "Invalid device type, corrupt file";
const char* const ProgramCaption = "Tavlo Plotwell";

namespace {
const std::string EscapedQuote = "^Qvq";
}

std::string formatParam(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e18)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string escapeCaption(const std::string& caption) {
    std::string out;
    out.reserve(caption.size());
    for (char c : caption) {
        if (c == '"')
            out += EscapedQuote;
        else
            out += c;
    }
    return out;
}

std::string unescapeCaption(std::string caption) {
    for (std::size_t at = caption.find(EscapedQuote); at != std::string::npos;
         at = caption.find(EscapedQuote))
        caption.replace(at, EscapedQuote.size(), "\"");
    return caption;
}

namespace {

// The sixth field of a legend export. A `Param` in hundredths (what an import gives) comes back
// whole although the product in binary may fall just short of it (0.29 x 100).
std::string legendParam(double value) {
    const double scaled = value * 100;
    const double whole = std::round(scaled);
    return formatParam(std::fabs(scaled - whole) < 1e-6 ? whole : scaled);
}

} // namespace

std::string layoutFileBytes(const KeyAssignments& keys, int deviceType,
                            const std::array<bool, 128>& present, RecordForm form) {
    std::string out = std::to_string(deviceType) + "\n";
    for (int layer = 0; layer < Layers; ++layer) {
        for (int key = 0; key < KeyNumbers; ++key) {
            if (!present[static_cast<std::size_t>(key)])
                continue;
            const auto i = static_cast<std::size_t>(elementIndex(key, layer));
            out += tavlo::LayoutRecordLine(key, layer, keys.FunctionType[i],
                                           escapeCaption(keys.Caption[i]), keys.AutoRepeat[i],
                                           form == RecordForm::Legend ? legendParam(keys.Param[i])
                                                                      : formatParam(keys.Param[i]),
                                           keys.TimeDelays[i] ? 1 : 0, keys.Codes[i]);
        }
    }
    return tavlo::TextFileBytes(out);
}

namespace {

// "key 3 on layer 0 (Green)"
std::string keyPlace(int key, int layer) {
    return "key " + std::to_string(key) + " on layer " + std::to_string(layer) + " (" +
           LayerNames[static_cast<std::size_t>(layer)] + ")";
}

// "the caption of key 3 on layer 0 (Green)"
std::string fieldPlace(bool caption, int key, int layer) {
    return std::string("the ") + (caption ? "caption" : "code string") + " of " +
           keyPlace(key, layer);
}

} // namespace

std::string readingNotice(const std::vector<CutField>& cut, const std::optional<StopPlace>& stop) {
    if (cut.empty() && !stop)
        return {};
    std::string notice;
    if (!cut.empty()) {
        std::string places;
        for (const CutField& f : cut)
            places += (places.empty() ? "" : ", ") + fieldPlace(f.caption, f.key, f.layer);
        notice +=
            "Text longer than a layout file holds was cut when the file was read: " + places + ". ";
    }
    if (stop) {
        notice += "Nothing was read from line " + std::to_string(stop->line) + " of the file on";
        if (stop->afterRecord)
            notice += ", after " + keyPlace(stop->key, stop->layer);
        notice += ": the numbers that begin the record there cannot be read. ";
    }
    return notice + "The file stays as it is unless the layout is saved over it.";
}

std::optional<std::string> overlongField(const KeyAssignments& keys,
                                         const std::array<bool, 128>& present) {
    for (int layer = 0; layer < Layers; ++layer) {
        for (int key = 0; key < KeyNumbers; ++key) {
            if (!present[static_cast<std::size_t>(key)])
                continue;
            const auto i = static_cast<std::size_t>(elementIndex(key, layer));
            // The caption is measured as written, its quotes grown to four characters.
            const bool caption = escapeCaption(keys.Caption[i]).size() > tavlo::MaxCaptionField;
            if (caption || keys.Codes[i].size() > tavlo::MaxQuotedField) {
                std::string place = fieldPlace(caption, key, layer);
                place[0] = 'T';
                return place + " is too long to be stored; the layout was not saved.";
            }
        }
    }
    return std::nullopt;
}

std::optional<StopPlace> readRecords(tavlo::TextReader& in, KeyAssignments& keys, RecordForm form,
                                     std::vector<CutField>& cut) {
    StopPlace last;
    for (;;) {
        int head[3] = {0, 0, 0};
        const int got = tavlo::readInts(in, head, 3);
        if (got < 0)
            return std::nullopt;
        if (got < 3) {
            // The numbers are read past blanks and line ends up to where they fail: the line
            // the damaged record stands on.
            last.line = in.line();
            return last;
        }
        bool captionCut = false;
        std::string caption = tavlo::ReadQuotedField(in, &captionCut);
        int tail[3] = {0, 0, 0};
        // `Param` may have been written with a fraction (an imported 1.5): it is kept, and the
        // numbers after it still read.
        double exact[3] = {0, 0, 0};
        tavlo::readInts(in, tail, 3, exact);
        bool codesCut = false;
        std::string codes = tavlo::ReadQuotedField(in, &codesCut);
        const int key = head[0];
        const int layer = head[1];
        // A record outside the document has no element to go to.
        if (key < 0 || key >= KeyNumbers || layer < 0 || layer >= Layers)
            continue;
        // The reader skips the rest of a cut field, so only that field loses text; the user is
        // told which keys lost some. A cut caption keeps one character less than was read, the
        // most a caption can be written with.
        if (captionCut) {
            caption.resize(tavlo::MaxCaptionField);
            cut.push_back({key, layer, true});
        }
        if (codesCut)
            cut.push_back({key, layer, false});
        const auto i = static_cast<std::size_t>(elementIndex(key, layer));
        keys.FunctionType[i] = head[2];
        keys.Caption[i] =
            form == RecordForm::Layout ? unescapeCaption(std::move(caption)) : std::move(caption);
        keys.AutoRepeat[i] = tail[0];
        // The legend form holds hundredths: P / 100 rounded to the nearest hundredth, which is
        // P rounded to a whole number and then divided.
        keys.Param[i] = form == RecordForm::Legend ? std::round(exact[1]) / 100.0 : exact[1];
        keys.TimeDelays[i] = tail[2] != 0;
        keys.Codes[i] = std::move(codes);
        last.afterRecord = true;
        last.key = key;
        last.layer = layer;
    }
}

void readLayout(tavlo::TextReader& in, int currentType, LoadedLayout& out) {
    out.keys.clear();
    out.stoppedAt.reset();
    out.cutFields.clear();
    out.deviceType = currentType;
    int header = 0;
    if (tavlo::readInt(in, header)) {
        if (!isDeviceType(header)) {
            out.status = LoadStatus::InvalidDeviceType;
            return;
        }
        out.deviceType = header;
    }
    out.status = LoadStatus::Loaded;
    out.stoppedAt = readRecords(in, out.keys, RecordForm::Layout, out.cutFields);
}

void loadLayout(const std::filesystem::path& path, int currentType, LoadedLayout& out) {
    std::optional<tavlo::TextReader> in = tavlo::TextReader::open(path);
    if (!in) {
        out.status = LoadStatus::NotFound;
        return;
    }
    readLayout(*in, currentType, out);
}

} // namespace designer
