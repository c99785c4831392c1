// The programming-table readers' state set up by the data-set initialisation.
#include "coding/dataset/moddat1.h"

#include "coding/base/kfdirs.h"

namespace {

const size_t kPrefSgNameMax = 27;
const size_t kTmpPathMax = 256;

struct Moddat1 {
    std::string conf_file;
    std::string pref_sg_name;
    std::string tmp_file = kDatTmpFileDefault;
    std::string list_path = kDatTmpFileDefault;
    std::string co_path = "KFCOABGL.DAT";
    std::string co2_path = "KFCOABG2.DAT";
};

Moddat1& State() {
    static Moddat1 state;
    return state;
}

}  // namespace

int16_t datSetDataPath(const char* path) {
    return kfdirsSetTablePath(path);
}

const std::string& datGetDataPath() {
    return kfdirsGetTablePath();
}

void datSetConfFileName(const char* name) {
    State().conf_file = name ? name : "";
}

const std::string& datGetConfFileName() {
    return State().conf_file;
}

void datSetPrefSgName(const char* name) {
    State().pref_sg_name = std::string(name ? name : "").substr(0, kPrefSgNameMax);
}

void datGetPrefSgName(std::string* name) {
    *name = State().pref_sg_name;
}

void datSetTmpFileName(const char* name) {
    State().tmp_file = name ? name : kDatTmpFileDefault;
}

const char* datGetTmpFileName() {
    return State().tmp_file.c_str();
}

int16_t datSetTmpFileNames(const char* directory, const char* name) {
    const std::string dir = directory ? directory : "";
    const std::string file = name ? name : "";
    if (dir.size() + file.size() == 0 || dir.size() + file.size() > kTmpPathMax) return -1;
    Moddat1& st = State();
    st.list_path = dir + file;
    st.co_path = dir + "KFCOABGL.DAT";
    st.co2_path = dir + "KFCOABG2.DAT";
    return 0;
}

const std::string& datGetTmpListPath() {
    return State().list_path;
}

const std::string& datGetCoWertePath(int selector) {
    return selector == 2 ? State().co2_path : State().co_path;
}
