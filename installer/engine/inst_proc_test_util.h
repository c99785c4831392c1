// Test helpers of the procedural engines: media made by mkmedium, installed
// by the two-phase engine (load, then activate) the way the multi-medium
// flow drives it, then opened again as the run control opens them for a
// repair, a deinstallation, the procedural loop or the check pass; package
// scripts that record what ran; a file-operation wrapper that fails chosen
// moves and reports chosen free space.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instactivator.h"
#include "installer/engine/instloader.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instscript.h"
#include "installer/inst_test_util.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "platform/fileops.h"
#include "platform/path.h"

// A script that appends tag to ran.txt of the target, runs extra shell
// lines, and exits with code.
inline std::string ProcScript(const std::string& tag, int code, const std::string& extra = "") {
    return "#!/bin/sh\necho " + tag + " >> \"$INSTALLER_TARGET_PATH/ran.txt\"\n" + extra + "exit " +
           std::to_string(code & 0xff) + "\n";
}
// The mkmedium file entry of such a script in the folder target.
inline std::string ProcScriptJson(const std::string& name, const std::string& target, const std::string& tag,
                                  int code, const std::string& extra = "") {
    std::string escaped;
    for (char c : ProcScript(tag, code, extra))
        escaped += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return "{\"name\": \"" + name + "\", \"target\": \"" + target + "\", \"origin\": \"" + target +
           "\", \"type\": \"exec\", \"content\": \"" + escaped + "\"}";
}

// File operations whose moves fail for chosen sources and whose free space
// is chosen (-1: the real one). Paths are compared as host paths.
struct ProcFaultOps : platform::FileOps {
    std::set<std::string> busy_moves;
    int move_error = EBUSY;
    int64_t free_bytes = -1;
    static std::string HostOf(std::string_view path) {
        std::string host;
        platform::PathResolve(path, &host);
        return host;
    }
    int Move(std::string_view from, std::string_view to) override {
        if (busy_moves.count(HostOf(from))) return move_error;
        return FileOps::Move(from, to);
    }
    // A file in use gets no second name either; link_error refuses every link.
    int link_error = 0;
    int Link(std::string_view from, std::string_view to) override {
        if (busy_moves.count(HostOf(from))) return move_error;
        return link_error ? link_error : FileOps::Link(from, to);
    }
    int64_t FreeBytes(std::string_view path) override {
        return free_bytes >= 0 ? free_bytes : FileOps::FreeBytes(path);
    }
};

class ProcTest : public InstMediumTest {
  protected:
    // Also undoes what the procedural engines' tests install: injected file
    // operations, the extraction hook and an open archive.
    void TearDown() override {
        platform::FileOpsSet(nullptr);
        PSetExtractHook(WExtractFileCallback);
        LMCloseArchive();
        InstMediumTest::TearDown();
    }

    // The medium and system.xml as the run control holds them.
    struct Medium {
        InstPkg* list = nullptr;
        xmlDoc* sys = nullptr;
        std::vector<InstPkg*> work;
        double worker_version = 0;
    };
    Medium Open(const std::string& medium, int mode) {
        Medium m;
        VResetMedium();
        InstRun& run = InstRunState();
        run.package_dir = medium;
        run.sysconf_dir = Path("sys");
        run.pkg_installed = run.delta = run.fatal = false;
        WSetTargetPath(target_.c_str());
        run.target_from_cmdline = true;
        VSetOpMode(mode);
        EXPECT_EQ(WReadMediumHeader(), 0);
        m.list = PScanForInstFile();
        EXPECT_NE(m.list, nullptr);
        VSearchArchives(m.list);
        for (InstPkg* p = m.list; p; p = p->next) {
            PDetUnits(p);
            m.work.push_back(p);
        }
        m.sys = PInitSysDesc();
        VLogSetThreshold(kLogDebug);  // install.xml's loglevel set it lower
        m.worker_version = DGetPkgVersion(PxndGetRootElement(m.sys));
        return m;
    }
    static void Close(Medium& m) {
        XmlFreeDoc(m.sys);
        VFreeInstPkgList(m.list);
        m = Medium{};
    }
    // Installs the medium with both phases of the two-phase engine.
    void InstallPhases(const std::string& medium, int mode = kOpInstall) {
        Medium m = Open(medium, mode);
        {
            CProgressNotifier notifier(int(m.work.size()), true, false, nullptr);
            CLoader loader(m.work, m.sys, m.worker_version, &notifier);
            ASSERT_EQ(loader.Run(), 0);
        }
        LMCloseArchive();
        {
            CProgressNotifier notifier(int(m.work.size()), true, true, "Activation");
            CActivator activator(m.work, m.sys, m.worker_version, &notifier);
            ASSERT_EQ(activator.Run(), 0);
        }
        Close(m);
        InstRunState().error_count = 0;
    }

    // The host path of a target-relative path ("bin/a.dll").
    std::string T(const std::string& rel) const { return target_ + "/" + rel; }
    xmlDoc* SysXml() { return XmlParseFile(Path("sys/system.xml")); }
    // The names of system.xml's packages, in order.
    std::vector<std::string> InstalledNames(const std::string& path) {
        std::vector<std::string> names;
        xmlDoc* doc = XmlParseFile(path);
        for (xmlNode* p : ChildElements(PxndGetRootElement(doc), "package"))
            names.push_back(GetXmlAttribute(p, "name"));
        XmlFreeDoc(doc);
        return names;
    }
    // Every regular file below the folder, relative to it, sorted.
    static std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(e.path().lexically_relative(folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};
