// The per-call preparation of the vehicle before every context, read and run
// dispatch (trellibGetTRELContext), and the copy-back of a ZCS or vehicle order
// that a run changed into the call data (trelCopyBackZcsFa).
//
// Both run the conversion steps through trelsteps.h on the call data of
// trelcall.h; callers hold the process-wide library lock.
#pragma once

// Starts the ECU-communication library and the conversion library's action
// (menu 5), reads the vehicle identification on the series of row 1 (ECU 11,
// then 52 when the first answers 2022; both 2022: 2018), takes the call's
// vehicle data, keeps the ZCS as the reference, lists the vehicle's ECUs and
// the fitted ones. 0, or the mapped code of the first failing step (error line
// and last-error record under "trellibGetTRELContext()").
int trellibGetTRELContext();

// Copies the changed vehicle data into the call data: the coding API's order
// for an order-based vehicle (kept when it cannot be read or exceeds 2051
// characters), else the conversion library's GM, SA and VN. Returns 0.
int trelCopyBackZcsFa();
