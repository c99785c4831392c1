// Deinstallation: removes everything the system description records. For
// each installed package, in the order of system.xml (the order they were
// installed in), the package's `pre` sections run where the installation put
// them, the files and folders of its components are removed (files marked
// `persist` stay, and so does their folder), its `post` sections run, and the
// package is dropped from the system description, which is written after
// every package: an interrupted deinstallation leaves system.xml listing
// exactly the packages still installed. At the end system.xml is deleted.
// Scripts run only for packages the medium also lists. No failure stops the
// deinstallation; failures are logged, counted and recorded in the state
// file. A file that cannot be removed is named in the log and stays recorded:
// its package's entry in system.xml keeps the package's header and the
// entries of the files it left (scripts among them in a component named after
// their section; an archive that left a member in its folder, a folder with
// `clear` "true" that left a file), and system.xml stays while it records
// anything, so the next deinstallation removes what is left. Called by the
// run thread.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

struct InstPkg;

// Removes every package of the system description; list (the medium's
// packages) only serves to find a package's medium entry. 0 done (also with
// errors; the document is then freed); -1 an argument missing; -6 the system
// description has no root. *left (when given) gets the path of every file
// that could not be removed (also from an archive's or a cleared folder's
// tree), system.xml too when it could not be deleted.
int WDeinstallAllPkgs(xmlDoc* sysdesc, InstPkg* list, std::vector<std::string>* left = nullptr);
