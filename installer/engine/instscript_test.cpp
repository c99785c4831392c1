// Tests of the package-script runner with real shell scripts: the exit-code
// classes and the EC and shutdown-mode bookkeeping as one table over the
// three forms, the environment and option a script sees, its output in
// install.log, scripts placed from a real zip, a script a signal ends, one
// that cannot start, and the prepared form missing its file.
#include "installer/engine/instscript.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/inst_test_util.h"
#include "installer/media/instextract.h"
#include "installer/media/instpath.h"
#include "installer/xml/xmldoc.h"

namespace fs = std::filesystem;

namespace {

// A script that appends its name to ran.txt of the target and exits with
// the code (taken modulo 256 by the shell: 224 is -32).
std::string Script(const std::string& name, int code) {
    // The names are appended, so ran.txt lists the scripts in the order they ran. The variable is
    // expanded when the script runs, so a missing or wrong target folder in its environment shows
    // as a missing name. The mask gives the shell a code from 0 to 255: -8 becomes 248.
    return "#!/bin/sh\necho " + name + " >> \"$INSTALLER_TARGET_PATH/ran.txt\"\nexit " +
           std::to_string(code & 0xff) + "\n";
}

// Gives a test a logged run, a target folder and a package folder, and keeps the section documents
// alive until the test ends.
class ScriptTest : public InstTestDir {
  protected:
    // target_ must be set before Section or Ran is used, since both build their paths from it.
    void SetUp() override {
        StartLoggedRun();
        target_ = Path("target");
        WSetTargetPath(target_.c_str());
        fs::create_directories(target_ + "/bin");
        fs::create_directories(Path("pkg/scripts"));
    }
    // The nodes returned by Section point into these documents, so they are freed here and not by
    // the tests. A record is a separate copy that the test frees itself.
    void TearDown() override {
        for (xmlDoc* d : docs_)
            XmlFreeDoc(d);
        VLogResetState();
    }

    // A section element with one exec file per script (written into the
    // package folder, or straight into the target with the suffix), in order.
    xmlNode* Section(const std::string& section, const std::vector<std::pair<std::string, int>>& scripts,
                     const std::string& os = "", const char* placed_suffix = nullptr) {
        std::string xml = "<" + section + ">";
        for (const auto& [name, code] : scripts) {
            // With a suffix the file goes where the prepared form looks for it, for instance
            // bin/a.new for script a; without one it goes to the package's origin folder.
            const std::string where =
                placed_suffix ? target_ + "/bin/" + name + placed_suffix : Path("pkg/scripts/" + name);
            Write(where, Script(name, code));
            // The prepared form renames the file in place, so the execute permission has to be
            // there beforehand.
            if (placed_suffix) fs::permissions(where, fs::perms::owner_all);
            // Name and os go into the XML unescaped, so they must hold no quote, ampersand or
            // angle bracket. The origin matches the folder written above.
            xml += "<file name='" + name + "' md5='' type='exec'" + (os.empty() ? "" : " os='" + os + "'") +
                   "><origin>scripts</origin><target>bin</target></file>";
        }
        xml += "</" + section + ">";
        xmlDoc* doc = XmlParseMemory(xml);
        // Stored before the root is returned, because the caller gets a node inside the document
        // and no means to free it.
        docs_.push_back(doc);
        return PxndGetRootElement(doc);
    }
    // Gives an empty string when no script has run, which the tests of refused sections rely on.
    std::string Ran() { return Read(target_ + "/ran.txt"); }

    std::string target_;
    std::vector<xmlDoc*> docs_;
};

TEST_F(ScriptTest, ExitCodeClassesAndBookkeeping) {
    enum Form { kExtract, kPrepared, kInstalled };
    // The result counts failed scripts, while EC and the shutdown mode follow magnitudes. In the
    // first row 10 outweighs -8, so both stay at 10 although -8 came last and makes the result 1.
    // With -16 the code is turned into 10 first, so the row expects 10 twice and no failure.
    const struct {
        const char* label;
        const char* section;
        int mode;
        Form form;
        std::vector<std::pair<std::string, int>> scripts;
        int result, ec, shutdown;
        const char* ran;
    } cases[] = {
        {"0, 10, -8", "pre", kOpInstall, kExtract, {{"a", 0}, {"b", 10}, {"c", -8}}, 1, 10, 10, "a\nb\nc\n"},
        {"-32 stops an install", "post", kOpInstall, kExtract, {{"a", -32}, {"b", 0}}, 1, -32, -32, "a\n"},
        {"-32 then 0 in a deinstallation",
         "pre",
         kOpDeinstall,
         kInstalled,
         {{"a", -32}, {"b", 0}},
         1,
         -32,
         -32,
         "a\nb\n"},
        {"-16 is a restart", "pre", kOpUpdate, kPrepared, {{"a", -16}}, 0, 10, 10, "a\n"},
        {"1 in check", "check", kOpInstall, kExtract, {{"a", 1}}, 0, 1, 0, "a\n"},
        {"1 in a deinstallation", "pre", kOpDeinstall, kInstalled, {{"a", 1}}, 0, 1, 0, "a\n"},
        {"1 in pre is an error", "pre", kOpInstall, kExtract, {{"a", 1}}, 1, 1, 0, "a\n"},
        {"16 is success", "pre", kOpRepair, kExtract, {{"a", 16}}, 0, 16, 16, "a\n"},
        {"equal magnitudes keep the earlier code",
         "post",
         kOpInstall,
         kExtract,
         {{"a", 8}, {"b", -8}},
         2,
         8,
         8,
         "a\nb\n"},
        {"unknown code", "post", kOpInstall, kExtract, {{"a", 3}}, 1, 3, 3, "a\n"},
    };
    for (const auto& c : cases) {
        // Scripts append to this file, so names left by the previous row would otherwise appear in
        // this one.
        fs::remove(target_ + "/ran.txt");
        // The shutdown mode outlasts a section: the 10 left by the first row would keep the second
        // row from reaching -32.
        InstRunState().shutdown_mode = 0;
        VSetOpMode(c.mode);
        xmlNode* section = Section(c.section, c.scripts, "", c.form == kPrepared ? ".new" : nullptr);
        // The installed form neither places nor renames, so the scripts are put under their final
        // names here. Overwriting is needed because earlier rows have already left a script a in
        // the same folder.
        if (c.form == kInstalled)
            for (const auto& s : c.scripts)
                fs::copy_file(Path("pkg/scripts/" + s.first), target_ + "/bin/" + s.first,
                              fs::copy_options::overwrite_existing);
        if (c.form == kInstalled)
            for (const auto& s : c.scripts)
                fs::permissions(target_ + "/bin/" + s.first, fs::perms::owner_all);
        // Reset for each row, so a record left untouched shows as null instead of as the freed one
        // of the row before.
        xmlNode* record = nullptr;
        const int rc = ScriptExtractAndExecute(section, Path("pkg").c_str(), &record, false,
                                               c.form == kExtract, c.form == kPrepared ? ".new" : nullptr);
        EXPECT_EQ(rc, c.result) << c.label;
        EXPECT_EQ(WGetScriptExitCode(), c.ec) << c.label;
        EXPECT_EQ(WGetShutDownMode(), c.shutdown) << c.label;
        EXPECT_EQ(Ran(), c.ran) << c.label;
        // Fatal for the test, because the loop below dereferences the record.
        ASSERT_NE(record, nullptr) << c.label;
        // The record: the section without files plus each file placed, also
        // a script that did not run after a -32.
        int files = 0;
        for (xmlNode* n = record->children; n; n = n->next)
            files += n->type == XML_ELEMENT_NODE;
        EXPECT_EQ(files, int(c.scripts.size())) << c.label;
        xmlFreeNode(record);
    }
}

TEST_F(ScriptTest, ShutdownModeTen) {
    VSetShutDownMode(-32);
    // 10 replaces -32 although its magnitude is smaller; by magnitude alone the mode would stay at
    // -32.
    VRecordScriptExitCode(10);
    EXPECT_EQ(WGetShutDownMode(), 10);
    VRecordScriptExitCode(-32);  // 10 is never replaced
    EXPECT_EQ(WGetShutDownMode(), 10);
    // EC takes the new code even where the shutdown mode refuses it.
    EXPECT_EQ(WGetScriptExitCode(), -32);
    EXPECT_STREQ(PchModeOption(8), "-d");
    EXPECT_STREQ(PchModeOption(4), "-r");
    EXPECT_STREQ(PchModeOption(2), "-u");
    // 3 combines the values 1 and 2 and equals no single mode, so it falls to the default.
    EXPECT_STREQ(PchModeOption(3), "-i");
}

TEST_F(ScriptTest, AllExcludedByOsRunNothing) {
    VSetOpMode(kOpInstall);
    // Both scripts would fail with -8, so a result of 0 shows that neither was run.
    xmlNode* section = Section("pre", {{"a", -8}, {"b", -8}}, "sco");
    xmlNode* record = nullptr;
    // Leaves a code other than 0 behind, so the 0 expected below must come from the section run
    // itself.
    VRecordScriptExitCode(7);
    EXPECT_EQ(WExtractAndRunSection(section, Path("pkg").c_str(), &record, true), 0);
    EXPECT_EQ(WGetScriptExitCode(), 0);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(Ran(), "");
    EXPECT_EQ(section->children, nullptr);  // the excluded files are dropped
    // The same section now has no children and gives -1, where a section whose files were all
    // excluded during the call gave 0.
    EXPECT_EQ(ScriptExtractAndExecute(section, Path("pkg").c_str(), &record, true, true, nullptr), -1);
}

TEST_F(ScriptTest, PreparedFormMissingItsFileRunsNothing) {
    VSetOpMode(kOpInstall);
    xmlNode* section = Section("pre", {{"a", 0}, {"b", 0}}, "", ".new");
    // Script a is complete and comes first, yet it must not run: all files are placed before the
    // first script starts, so the missing b stops the section with -2.
    fs::remove(target_ + "/bin/b.new");
    EXPECT_EQ(WRunPreparedSection(section, Path("pkg").c_str(), nullptr, ".new"), -2);
    EXPECT_EQ(Ran(), "");
    // The installed form misses it the same way.
    EXPECT_EQ(ScriptExtractAndExecute(section, Path("pkg").c_str(), nullptr, false, false, nullptr), -2);
}

TEST_F(ScriptTest, ScriptSeesTargetAndOptionAndItsOutputIsLogged) {
    VSetOpMode(kOpInstall);
    // In install mode this flag turns the option from -i into -u.
    InstRunState().pkg_installed = true;
    fs::create_directories(Path("src/scripts"));
    // The argument count is printed as well, so the log shows that the option is the sole
    // argument.
    Write(Path("src/scripts/setup.sh"),
          "#!/bin/sh\necho \"target=$INSTALLER_TARGET_PATH option=$1 args=$#\"\nexit 0\n");
    Write(Path("src/scripts/data.txt"), "data");
    // A real Info-ZIP archive: the script is made executable when placed.
    ASSERT_EQ(std::system(("cd '" + Path("src") + "' && zip -q -r ../app.zip scripts").c_str()), 0);
    // The data file has no type, so it is placed but not run. Its target uses a backslash, and the
    // file is expected in the nested folder bin/data.
    xmlDoc* doc = XmlParseMemory(
        "<post><file name='data.txt' md5='8d777f385d3dfec8815d20f7496026dc'><origin>scripts</origin>"
        "<target>bin\\data</target></file><file name='setup.sh' md5='' type='exec'><origin>scripts</origin>"
        "<target>bin</target></file></post>");
    docs_.push_back(doc);
    EXPECT_EQ(WExtractAndRunSection(PxndGetRootElement(doc), Path("app").c_str(), nullptr, false), 0);
    EXPECT_EQ(Read(target_ + "/bin/data/data.txt"), "data");  // every file of the section is placed
    const std::string log = Read(Path("install.log"));
    EXPECT_NE(log.find("script ==> target=" + target_ + " option=-u args=1"), std::string::npos) << log;
    // The log holds the normalized path, so the expected text goes through the same function.
    const std::string script = *PchNormalizePath((target_ + "/bin/setup.sh").c_str(), nullptr);
    EXPECT_NE(log.find("WExecuteFile(): executing \"" + script + "\" -u"), std::string::npos);
    // A fresh install gets -i, a deinstallation -d.
    InstRunState().pkg_installed = false;
    // Runs the script already placed by the section above, without placing it again.
    EXPECT_EQ(WExecuteFile("setup.sh", "bin"), 0);
    VSetOpMode(kOpDeinstall);
    EXPECT_EQ(WExecuteFile("setup.sh", "bin"), 0);
    // The log is read again, since the earlier copy ends before these two runs.
    const std::string later = Read(Path("install.log"));
    EXPECT_NE(later.find("option=-i args=1"), std::string::npos);
    EXPECT_NE(later.find("option=-d args=1"), std::string::npos);
}

TEST_F(ScriptTest, SignalledUnstartableAndOutsideScripts) {
    VSetOpMode(kOpInstall);
    // The script kills itself with signal 9. The result 137 lies above 127, the largest signed
    // 8-bit value, so it cannot be mistaken for an exit code.
    Write(target_ + "/bin/killed.sh", "#!/bin/sh\nkill -9 $$\n");
    // The literal is split because E is a hexadecimal digit and would otherwise become part of the
    // \x7f escape.
    Write(target_ + "/bin/noshebang.sh",
          "\x7f"
          "ELF garbage");
    // With the permission granted, the failure to start comes from the file's content.
    for (const char* name : {"killed.sh", "noshebang.sh"})
        fs::permissions(target_ + "/bin/" + name, fs::perms::owner_all);
    EXPECT_EQ(WExecuteFile("killed.sh", "bin"), 128 + 9);  // an unknown code
    EXPECT_EQ(WExecuteFile("noshebang.sh", "bin"), -5);
    // The path leads back to the existing script, so -5 comes from the ".." and not from a missing
    // file.
    EXPECT_EQ(WExecuteFile("killed.sh", "..\\target\\bin"), -5);  // a ".." is refused
    EXPECT_EQ(WExecuteFile("../bin/killed.sh", "bin"), -5);
    xmlDoc* doc = XmlParseMemory(
        "<pre><file name='killed.sh' md5='' "
        "type='exec'><origin>scripts</origin><target>bin</target></file></pre>");
    docs_.push_back(doc);
    EXPECT_EQ(
        ScriptExtractAndExecute(PxndGetRootElement(doc), Path("pkg").c_str(), nullptr, false, false, nullptr),
        1);
    EXPECT_EQ(WGetScriptExitCode(), 137);
    // A script that cannot start ends the section with -5, whereas the killed one above was
    // counted as one failure.
    xmlDoc* bad = XmlParseMemory(
        "<pre><file name='noshebang.sh' md5='' "
        "type='exec'><origin>scripts</origin><target>bin</target></file>"
        "</pre>");
    docs_.push_back(bad);
    EXPECT_EQ(
        ScriptExtractAndExecute(PxndGetRootElement(bad), Path("pkg").c_str(), nullptr, false, false, nullptr),
        -5);
}

}  // namespace
