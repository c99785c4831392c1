// The interpreter's configuration: its file "ulte.ini" (language, printer,
// barcode, PEM and DTM flags, editor, script selection, the script list file),
// the list of libraries it names, the screen list of a profile file, and the
// script list built from the script list file.
//
// Values are read with the profile functions into 255 characters and compared
// exactly (case counts). Messages that would be shown to a user (a missing
// script list, a section named twice or without its parent) go to the error log
// as error boxes (ulttext.h). Process-wide state only through the records the
// caller passes. No function throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coding/script/ultprog.h"

// Reads the configuration file into *config and *settings, starting from the
// defaults (German, printer 0, all flags off), and sets or clears the PEM (0x20)
// and DTM (0x40) bits of *event_flags. The script list path takes the DEFINI
// file name in place of the file name part of default_list_path. Returns 0, or
// -1 (nothing read, records unchanged) when the file does not exist or cannot
// be read.
int UltReadConfig(const std::string& config_file, const std::string& default_list_path,
                  UltConfigRecord* config, UltScriptSettings* settings, uint32_t* event_flags);

// The libraries of section LIBS: NUMOF (default 0) keys "1" to n, empty names
// skipped.
std::vector<std::string> UltReadLibraryList(const std::string& config_file);

// Rewrites the screen list of a profile file for the screens of the program:
// every screen not yet listed in section OBT_SCREEN (ScreenCount, Screen1...)
// gets a section "SCREEN_<name>" with SelectSetCount "0"; sections of listed
// screens that are gone are deleted; OBT_SCREEN then holds the new count and
// names. 0, or -1 when the file cannot be read or written (a file that cannot
// be read is left as it is).
int UltWriteScreenList(const std::string& profile_file, const std::vector<std::string>& screens);

// One entry of the script list: a section (kind 1, name empty) or a script of it
// (kind 2, one level deeper). The list ends with {"", "", 0, -1}.
struct UltScriptListEntry {
    std::string name;
    std::string description;
    int kind = 0;
    int level = -1;
    bool selected = false;
};

// Builds the script list from the script list file: sections with their
// DESCRIPTION= and ENTRY= lines, a section "a_b" a child of "a", depth first in
// file order; the first entry is selected. 0; -2 when the file cannot be read
// (message 317); -1 for a section named twice (431) or one whose parent section
// is missing or comes later (433).
int UltBuildScriptList(const std::string& list_file, std::vector<UltScriptListEntry>* list);
