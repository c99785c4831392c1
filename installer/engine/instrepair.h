// Repair of installed packages from the medium that carries exactly the
// installed version: every file of every package is compared with the md5 of
// its description and placed again when it is missing or damaged (the old
// one kept beside it as "~name": a second link, so that the name holds the
// old file until the new one is renamed over it whole, and a placing that
// fails or is killed leaves the name as it was; where no link can be made the
// old file is moved aside and put back when the placing fails), alternative
// names are copied again,
// folders are created again, and the package's `pre` and `post` sections run
// around it. A file that cannot be replaced now (in use) is placed at the
// next start through the next-start list; the run's trouble flags (locked
// file, access problem, disk full) tell the run control what happened.
// Files marked `persist` are never touched; an `archive` file is only tested
// for presence. Called by the run thread.
#pragma once

#include <libxml/tree.h>

struct InstPkg;

// Repairs every package of the list in list order and writes the system
// description. 0 done; -4 empty list; -5 no system description; -3 a package
// without description; -7 a package failed with a component failure
// (shutdown mode -8).
int WRepairAllPkgs(InstPkg* list, xmlDoc* sysdesc);

// Repairs one package. A copy of the package element holding the entries
// that were repaired (owned by the caller), or NULL with *code: 1 an
// argument or the name missing, or the installed version could not be read;
// 2 another version is installed; 3 the package is not installed; 4 the
// `pre` section failed; 0 a `post` section failed.
xmlNode* PxndRepairPkg(xmlNode* pkg, const char* package_path, double version, xmlNode* system_root,
                       int modes, int* code, xmlDoc* sysdesc);

// Repairs one `file` element under its name and each alternative name. 0
// repaired or intact (also when placed at the next start); 5 stopped for
// lack of disk space; 6 no write access to the folder.
int file_repair(const char* package_name, xmlNode* file, const char* package_path);

// Moves file aside to backup (an old backup removed first); when the rename
// fails and copy_allowed, copies it there and asks for the move at the next
// start. 0 moved; 5 disk full; 6 nothing could be done; 7 the move is on the
// next-start list (locked-file flag).
int backup_file(const char* file, const char* backup, bool copy_allowed);

// Places the package file name into a new folder file + "_tmp_" + two
// letters (ab, ac, ... zz) and puts on the next-start list: the move of the
// placed file onto file, its deletion and the folder's deletion. 0 scheduled
// (locked-file flag); 8 no temporary folder; 9 extraction failed; 10 the
// scheduling failed.
int WRepairViaTempDir(const char* file, const char* backup, const char* package_path, const char* name,
                      const char* origin, const char* target, const char* type, const char* md5);

// 1 a writable folder; 0 a read-only folder (no write permission bit);
// -3 not a folder; -4 its status cannot be read.
int WCheckFolderWritable(const char* folder);

// Creates the `directory` element's folder again (a `clear` "true" folder is
// removed with its tree first). 0 present; 11 failure; 13 no text.
int WRepairDirectory(xmlNode* dir);
