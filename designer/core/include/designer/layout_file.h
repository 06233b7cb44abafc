#pragma once

// The layout file: a header line with the device type, then one record per present key, all of
// layer 0 and then all of layer 1, each `key,layer,type,"caption",repeat,param,delays,"codes"`.
// Captions carry their double quotes as "^Qvq"; every other byte stands as it is.

#include "designer/key_assignments.h"

#include "tavlo/replace_file.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {
class TextReader;
}

namespace designer {

extern const char* const FileNotFoundText;  // "Error:  file not found"
extern const char* const InvalidDeviceText; // "Invalid device type, corrupt file"
extern const char* const ProgramCaption;    // "Tavlo Plotwell"

// A whole number as a plain integer, anything else in its shortest decimal form.
std::string formatParam(double value);

std::string escapeCaption(const std::string& caption);
// Each "^Qvq" becomes one double quote, searching again from the start after each one.
std::string unescapeCaption(std::string caption);

// The two forms of the records. The legend program's export holds `Param` x 100 in the sixth
// field; importing it divides by 100 again and keeps the captions as written ("^Qvq" stays).
enum class RecordForm { Layout, Legend };

// The file's bytes as a text stream writes them: every line feed, one inside a field too,
// becomes CR LF.
std::string layoutFileBytes(const KeyAssignments& keys, int deviceType,
                            const std::array<bool, 128>& present,
                            RecordForm form = RecordForm::Layout);

// A field of a record that was longer than the reader keeps, and so was cut.
struct CutField {
    int key = 0;
    int layer = 0;
    bool caption = true; // else the code string

    bool operator==(const CutField&) const = default;
};

// Where the records stopped at one whose first three numbers could not be read: the line of
// the file it stands on (from 1), and the last record read into the document before it.
struct StopPlace {
    int line = 0;
    bool afterRecord = false; // else no record was read before it
    int key = 0;
    int layer = 0;

    bool operator==(const StopPlace&) const = default;
};

// What the user is told once after a load that cut fields, naming each key and layer, or that
// stopped early, naming where; empty when there is nothing to tell.
std::string readingNotice(const std::vector<CutField>& cut,
                          const std::optional<StopPlace>& stop = std::nullopt);

// A field that the reader could not read back whole: the text of the refusal naming the key
// and layer, or nothing when every field fits.
std::optional<std::string> overlongField(const KeyAssignments& keys,
                                         const std::array<bool, 128>& present);

// Layout files are replaced through a temporary file beside them.
using tavlo::replaceFile;

enum class LoadStatus { Loaded, NotFound, InvalidDeviceType };

struct LoadedLayout {
    LoadStatus status = LoadStatus::NotFound;
    // The header's type, or the type passed in when the header was no number.
    int deviceType = 0;
    KeyAssignments keys;
    // Set when the records stopped at one whose first three numbers could not be read.
    std::optional<StopPlace> stoppedAt;
    // Fields longer than the reader keeps, in file order.
    std::vector<CutField> cutFields;
};

// Reads records into `keys` over what they hold, until the end of the input or a record whose
// first three numbers cannot be read; in that second case, where it stopped. Fields that were
// cut are added to `cut`; a cut caption keeps what a layout file can store again, so that the
// layout can be saved as shown.
std::optional<StopPlace> readRecords(tavlo::TextReader& in, KeyAssignments& keys, RecordForm form,
                                     std::vector<CutField>& cut);

// Reads the records of a layout file; `currentType` stands when the header is not a number.
void readLayout(tavlo::TextReader& in, int currentType, LoadedLayout& out);
// Reads the file at `path`; NotFound when it does not open.
void loadLayout(const std::filesystem::path& path, int currentType, LoadedLayout& out);

} // namespace designer
