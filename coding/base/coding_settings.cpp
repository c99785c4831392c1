// Process-wide settings of the coding library: search path, language,
// application name, version and process id.
#include "coding/base/coding_settings.h"

// The leading "@(#)" is the marker by which the Unix "what" tool finds version strings in a
// binary.
const LibVersRecord kCoapiVersion = {
    {"@(#)", "COAPI-LIB", " V", "3.11.00", "", " Valdra coding library", " workshop system"}};

namespace {

struct Settings {
    std::string search_path;
    std::string language = "ger";
    std::string application = "--";
    int process_id = 0;
    int direct_file_mode = 0;
};

Settings& State() {
    // Built on first use, so initialisers of other statics can call the accessors in any order.
    // The getters return references into it, so a kept reference shows later changes.
    static Settings settings;
    return settings;
}

}  // namespace

const char* CodingVersion() {
    return GetLibVers(kCoapiVersion);
}

const std::string& CodingSearchPath() {
    return State().search_path;
}

void CodingSetSearchPath(const std::string& path) {
    State().search_path = path;
}

bool CodingSearchPathIsSet() {
    const std::string& path = State().search_path;
    // Only this exact text counts as unset; "../" would be taken as a real path.
    return !path.empty() && path != "..\\";
}

std::string getGeneralDataPath() {
    if (!CodingSearchPathIsSet()) return "..\\data";
    std::string path = CodingSearchPath();
    // back() needs a non-empty string, which the check above ensures.
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    return path + "data";
}

const std::string& CodingLanguage() {
    return State().language;
}

void CodingSetLanguage(const std::string& language) {
    State().language = language;
}

const std::string& CodingApplicationName() {
    return State().application;
}

void CodingSetApplicationName(const std::string& name) {
    State().application = name;
}

int CodingProcessId() {
    return State().process_id;
}

void CodingSetProcessId(int id) {
    State().process_id = id;
}

int datSetDirectFileMode(int mode) {
    State().direct_file_mode = mode == 1 ? 1 : 0;
    // Returns the argument, not the stored value: mode 2 is stored as 0 but returned as 2.
    return mode;
}

int datGetDirectFileMode() {
    return State().direct_file_mode;
}
