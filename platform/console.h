// One key press from the console, for prompts that wait for the user (insert
// the next medium, press a key). A terminal is read without line buffering or
// echo, so the key counts as soon as it is pressed; any other input (a pipe,
// a file, a service without a console) gives its next byte. End of input and
// read errors are reported as such, never as a key, so a caller without a
// user does not wait for ever.
//
// Call from one thread at a time; the terminal's settings are restored
// before the call returns.
//
// A console program whose output goes to a pipe (a pager, tee, a log
// collector) can make writes to a pipe whose reader has gone fail with EPIPE
// instead of being ended by SIGPIPE in the middle of its work.
#pragma once

namespace platform {

// The next key (0 to 255) read from the file descriptor, or -1 at end of
// input or on a read error. Interrupted reads are retried.
int ConsoleReadKey(int fd);

// Makes writes to a pipe or socket without a reader fail with EPIPE for the
// whole process instead of ending it with SIGPIPE. 0, or -1 when the
// disposition could not be set.
int ConsoleIgnoreBrokenPipe();

}  // namespace platform
