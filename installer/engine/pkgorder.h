// Package order and dependencies: the check that every requirement of the
// medium's packages is met (by the medium or by what is installed) without a
// cycle, the sort by priority with its exact tie order, and the sort that
// moves every required package in front of the package that requires it.
// All functions run on the run thread.
#pragma once

#include <libxml/tree.h>

#include "installer/engine/instpkg.h"

// The most packages the priority sort takes.
constexpr int kMaxSortedPackages = 320;
// The cycle test's depth budget: a path this deep counts as a cycle.
constexpr int kMaxDependencyDepth = 1000;

// The root's `priority` (4 when missing); -1 without description or root.
int WGetPriority(xmlDoc* description);

// Sorts the list by priority (ascending or descending) and returns the new
// head, or NULL on failure (empty list, a priority problem, more than 320
// packages); the entries are then neither re-linked nor freed: the caller
// still owns them through its old head.
InstPkg* SortInstPkgList(InstPkg* list, bool ascending);

// 1 when available satisfies relation against required ("eq", "ge", "gt",
// "le", "lt"), else 0.
int WCheckRelation(double available, const char* relation, double required);

// The installed packages of system.xml (name and version), or NULL. A
// system.xml that is there but cannot be read is named (VNoteUnreadable) and
// sets *unreadable (when given): it is never taken for no packages.
InstPkg* PGetInstalledPkgList(bool* unreadable = nullptr);

// 0 all met; -1 empty list; 1 a requirement without name; 2 a requirement
// not met; 4 a delta package whose base is not installed; 5 a cycle. 0 also
// when system.xml cannot be read: PGetInstalledPkgList named it, and the run
// stops on that before it changes anything.
int WCheckDependencies(InstPkg* list);

// 1 when a requirement path from pkg comes back to a package already on it
// (or reaches the depth budget), else 0.
int WHasCircularDeps(InstPkg* list, InstPkg* pkg);

// Moves required packages in front of the packages that require them; each
// requirement moves its package at most once. Returns the new head.
InstPkg* SortForDeps(InstPkg* list);

// Moves the last entry named required directly in front of the last entry
// named name; returns the new head.
InstPkg* PMovePkgAhead(InstPkg* list, const char* name, const char* required);
