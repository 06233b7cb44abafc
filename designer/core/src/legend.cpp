#include "designer/legend.h"

#include "designer/catalogue.h"
#include "designer/layout_file.h"
#include "designer/recent_files.h"
#include "tavlo/text_reader.h"
#include "win/shell.h"

namespace designer {

ImportResult importRecords(const std::filesystem::path& path, KeyAssignments& keys) {
    ImportResult result;
    std::optional<tavlo::TextReader> in = tavlo::TextReader::open(path);
    if (!in)
        return result;
    // Whatever type wrote the file, its records go into the page shown.
    int header = 0;
    if (tavlo::readInt(*in, header) && !isDeviceType(header)) {
        result.status = ImportStatus::InvalidDeviceType;
        return result;
    }
    result.status = ImportStatus::Imported;
    result.stoppedAt = readRecords(*in, keys, RecordForm::Legend, result.cutFields);
    return result;
}

std::string legendExportPath(const std::string& plotwellFiles, const std::string& fileName) {
    const std::string name = fileNamePart(fileName);
    const std::size_t dot = name.rfind('.');
    return plotwellFiles + "/temp_ce73c742-8032-4d1d-94ae-bfc716f643a6" +
           (dot == std::string::npos ? std::string() : name.substr(dot));
}

std::string tagsmithParameters(const std::string& exportPath, int layer) {
    // Quoted by the rules the shell splits parameters with, so that no character of the folder
    // can end the path early.
    return win::quoteArgument(exportPath) + " " + (layer == 1 ? "1" : "0");
}

} // namespace designer
