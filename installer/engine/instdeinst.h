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
// file. Called by the run thread.
#pragma once

#include <libxml/tree.h>

struct InstPkg;

// Removes every package of the system description; list (the medium's
// packages) only serves to find a package's medium entry. 0 done (also with
// errors; the document is then freed); -1 an argument missing; -6 the system
// description has no root.
int WDeinstallAllPkgs(xmlDoc* sysdesc, InstPkg* list);
