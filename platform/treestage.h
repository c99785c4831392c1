// A directory tree rewritten beside itself and put in its place as one step,
// so that a writer that fails or is killed half-way never costs the version
// that was there before.
//
// TreeStageBegin makes a stage beside the directory holding the same tree,
// its files hard links of the directory's files (nothing is copied where the
// file system has hard links); the writer changes the stage; TreeStageCommit
// exchanges the two with one rename and removes the old version. Until that
// rename the directory stays as it was, whatever happens to the writer; a
// killed writer leaves only entries beside the directory whose names carry a
// mark (see below), which TreeStageRecover clears before the next stage. A
// writer holds a lock on its stage (platform/filelock.h) from its beginning to
// its commit or abandonment, and on its old version while that is moved aside,
// so a recovery never takes a live writer's leftovers for a killed one's: two
// writers of different directories in one parent never cost each other files.
// A stage that a recovery takes in the moment between its making and its lock
// is left to it, and TreeStageBegin makes another.
//
// Since the stage shares its files with the directory, a writer may change
// the stage only by whole files: a new file written beside its name and
// renamed over it (PathCopyFile, PathWriteFileAtomic), or an entry removed.
// Writing into a file the stage holds would change the directory's version.
//
// Paths are Windows-style or host paths (platform/path.h). One writer of a
// directory at a time; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The marks in the names of the leftovers beside a directory D: a stage
// "." D kTreeStageMark + six letters or digits, and D's old version moved
// aside while a stage was put in its place where the file system cannot
// exchange two directories, "." D kTreeRetiredMark + six.
inline constexpr char kTreeStageMark[] = ".~stage~";
inline constexpr char kTreeRetiredMark[] = ".~retired~";

// Begins a new version of directory dir (which need not exist: the stage then
// starts empty): a new directory beside it that holds dir's tree, its
// directories made anew, its regular files hard links of dir's (copies where
// no link can be made), its symbolic links as links. The stage's host path in
// *stage. 0, or -1 with errno set and no stage left (also when dir cannot be
// looked up: it is never taken for a missing one); EPERM when dir's tree
// holds an entry marked immutable or append-only, which nothing could remove
// after the commit: refused before anything is changed, where it would stay
// beside dir for good.
int TreeStageBegin(std::string_view dir, std::string* stage);

// Puts stage in the place of dir (dir made when it does not exist) with one
// rename that exchanges the two, then removes the old version. Where the file
// system cannot exchange, dir is first moved aside to its retired name and
// moved back when the stage cannot take its place. 0 once the stage stands in
// dir's place (an old version that cannot be removed stays as a leftover for
// TreeStageRecover); -1 with errno set and dir as it was.
int TreeStageCommit(std::string_view dir, const std::string& stage);

// Removes an abandoned stage with everything below it.
void TreeStageAbandon(const std::string& stage);

// Clears the leftovers of killed writers in directory parent: each stage whose
// lock no live writer holds is removed; such a retired version goes back to its
// name when nothing has that name (its stage never took its place), else it is
// removed. The number of leftovers cleared; 0 when parent cannot be listed.
int TreeStageRecover(std::string_view parent);

// Removes dir and everything below it; symbolic links are removed, never
// followed. 0, or -1 with errno set (what could be removed is gone).
int PathRemoveTree(std::string_view dir);

}  // namespace platform
