// The conversion library's calls up into the workshop action library: the call
// data of the current action (series, vehicle identity, menu), the option lists,
// the diagnostic runtime's hand-over around child programs, progress and temp
// file names.
//
// The conversion library lies below the action library and includes none of its
// headers: the action library fills a ConvHost with its own functions and
// installs it at its initialisation (tests install their own). A member left
// null answers empty or 0, so the library also runs without a host.
//
//     ConvHost host;
//     host.trelGetMenu = [] { return 4; };
//     convSetHost(host);
//     ... convHost().trelGetMenu() ...
//
// Process-wide; install before the first step runs, from the thread that runs
// the steps.
#pragma once

#include <cstdint>
#include <string>

struct ConvHost {
    // Appends keyword and value to the current call's option lists unless the
    // keyword is already there.
    int (*trelAddCkwCv)(const char* keyword, const char* value) = nullptr;
    // Ends the diagnostic runtime before a child program opens the interface.
    int (*trelApiEnd)() = nullptr;
    // Starts the diagnostic runtime again after the child has ended.
    int (*trelApiReInit)() = nullptr;
    // The numeric series code of the current call (0: no series of the table).
    int (*trelGetBrCode)(int32_t* code) = nullptr;
    // The vehicle-order stream text of the current call.
    int (*trelGetFA)(std::string* order) = nullptr;
    // The GM, SA and VN parts of the ZCS of the current call.
    int (*trelGetGM)(std::string* gm) = nullptr;
    int (*trelGetSA)(std::string* sa) = nullptr;
    int (*trelGetVN)(std::string* vn) = nullptr;
    // Menu (1 coding and replacement, 4 retrofit, 5 preparation, 6 service
    // measures) and menu item that the running action module set.
    int (*trelGetMenu)() = nullptr;
    int (*trelGetMenuItem)() = nullptr;
    // The process ID given to the action library's initialisation, else 0.
    int (*trelGetProcessID)() = nullptr;
    // The short VIN of the current call (the whole VIN below 17 characters,
    // else its 7 characters from position 11 on).
    int (*trelGetShortFgNr)(std::string* fg_nr) = nullptr;
    // 1 when the current call's vehicle is order-based, else 0.
    int (*trelIsFaVehicle)() = nullptr;
    // Passes a percentage to the action library's progress hook.
    int (*trelReportProgress)(int percent) = nullptr;
    // Replaces the value of every option whose keyword is the given one.
    int (*trelSetCv)(const char* keyword, const char* value) = nullptr;
    // The path of a per-vehicle file in the ECU-replacement temp directory.
    int (*trelTmpFileName)(const char* name_template, std::string* path) = nullptr;
};

// Installs the host's functions; null members answer empty or 0.
void convSetHost(const ConvHost& host);

// The installed functions; every member is callable (never null).
const ConvHost& convHost();
