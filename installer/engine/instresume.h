// The record of an installation or update in progress, so that a run killed
// halfway (power loss, kill -9) can be brought to a recorded end by the next
// run, console or dialog, on the same target and medium.
//
// The record is the file "InstallRun.txt" in the system-description folder,
// one "key<TAB>value" line each. Its head (target, medium, first, begin) is
// written before the run changes anything, as one whole file flushed to disk
// and renamed into place: a record is either absent or holds its whole head.
// A record without it (cut by a kill or a power cut of a former writer, which
// appended the head line by line) names no change, and the next run drops it.
// Every later line is appended whole by one write of its own; a continued
// record's begin line is flushed to disk as well. The lines:
//   target, medium  the run's target folder and the medium's application and
//                   version;
//   first           1 for a first installation (nothing was installed), else 0;
//   repair          the record is a repair's (right after the head): its
//                   dir lines are the folders it made to place files at the
//                   next start, which the next run removes unless the
//                   next-start list still names them;
//   begin / pause   a run started working on the target / a load-only run
//                   ended normally and waits for the activate-only run;
//   activate        the activate phase began: every file of the operation
//                   is loaded;
//   file / dir      a file or folder written under a temporary name (every
//                   registration of the temporary clean-up);
//   placed          a file about to be written under its own name before its
//                   package is recorded in system.xml (a file, alias or
//                   section file moved into place, a member of an expanded
//                   archive, an application component); a rollback removes
//                   these and no other file under its own name;
//   made            a folder about to be made (each level a folder creation
//                   makes); a rollback removes these, when empty, and no
//                   other folder.
// The record is removed when the operation reaches its recorded end (success,
// failure, cancel, rollback). A record whose last begin/pause line is "begin"
// belongs to a run that did not end, when no live run holds the lock
// (WLockRun). Used by the run thread only.
#pragma once

#include <string>
#include <vector>

// Starts (or, after a load-only run, continues) the record for an
// installation (first: nothing installed yet) or update of the run's target.
// False, with a log line naming the step and its reason, when the record
// could not be written and flushed: the run must then change nothing (a kill
// would leave changes no record names). A record of a load-only run stays as
// it was then; a repair keeps no record of its own while such a record is
// there.
bool VRunRecordBegin(bool first, bool repair = false);
// True while this process keeps a record open (begun, not yet paused or ended).
bool WRunRecordOpen();
// Notes a file or folder written under a temporary name; nothing without an
// open record.
void VRunRecordTemp(const std::string& path, bool dir);
// Notes a file about to be written under its own name by the activation;
// nothing without an open record.
void VRunRecordPlaced(const std::string& path);
// Notes a folder about to be made; nothing without an open record. Also
// called by the extracting thread while the run thread waits for it.
void VRunRecordMade(const std::string& path);
// A load-only run ended normally: the record stays for the activate-only run.
void VRunRecordPause();
// The activate phase begins; nothing without an open record.
void VRunRecordActivate();
// The operation reached its recorded end: the record is removed. False when
// it could not be: it is then cut to nothing (a record without its head names
// no change, and the next run drops it), so that it does not tell the next
// run that this one was killed halfway. False also when the folder cannot
// be looked up (the record may be there; nothing is cut).
bool VRunRecordEnd();

// One installer at a time on a target: a run that is to change anything
// first takes the lock file "InstallRun.lock" beside the record and holds it
// while the process lives; a run that cannot (busy or unavailable) changes
// nothing. An account that may only read the lock file locks it as well. The
// lock goes with its process, also a killed one, so a record whose lock is
// free belongs to a run that is gone; only the lock's holder ends such a
// record. WLockRun makes the system-description
// folder when it is missing (a new machine); when it takes the lock, it
// removes the save files runs killed while saving system.xml,
// InstallMessage.xml or the state file left beside them.
enum InstRunLock {
    kRunLockHeld,         // this process holds the lock (also when it already did)
    kRunLockBusy,         // another live installer holds it
    kRunLockUnavailable,  // the folder or the lock file cannot be made or opened: no run may go on
};
InstRunLock WLockRun();
// Gives the lock up (the end of the process does so too).
void VUnlockRun();

// What an earlier run left behind, read from the record. A last line cut by
// a kill is left out. A record without its whole head is headless and names
// nothing else. The names are those a removal may act on, each in its
// resolved form: inside the target or the system-description folder once
// the links, "." and ".." of its folder are resolved (a folder, not a link to
// one, for dir and made); every other name is passed over with a log line.
struct InstRunRecord {
    bool present = false;
    bool headless = false;     // present, but its head is not whole: nothing was changed
    bool unreadable = false;   // present, but it cannot be read: the run stops
    bool interrupted = false;  // its last begin/pause line is "begin"
    bool activating = false;   // the activate phase had begun
    bool repair = false;       // the record of a repair
    bool first = false;
    std::string target, medium;
    std::vector<std::string> files, dirs, placed, made;
};
// Reads the record of the system-description folder (unreadable also when
// the folder cannot be looked up).
InstRunRecord WReadRunRecord();
