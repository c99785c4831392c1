// Named semaphores of the call server, addressed by a number (12345678 and
// 12345679 are the server's library locks). Count 1 means free; 1 is the maximum.
#pragma once

// Creates or opens the semaphore and keeps its handle. 0, or -1 on failure.
int SemaCreate(unsigned long number);

// Takes the semaphore. 0 taken; -1 cannot be opened; -2 the wait failed;
// 1 when no_wait is set and the semaphore is not free. Without no_wait it waits
// in steps of 20 s, logging a possible dead-lock after each, without limit.
int SemaP(unsigned long number, bool no_wait);

// Releases the semaphore. 0; -1 cannot be opened; -2 the release failed (also
// when the semaphore is already free).
int SemaV(unsigned long number);

// Always -1: the count is not read.
int GetSemaValue(unsigned long number);
