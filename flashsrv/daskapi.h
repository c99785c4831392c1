// The device API: the layer between flashsrv's seven WDDX commands and the
// unit-handling engine. It opens and closes the connection to the telematics
// control unit (TCU) through the networked serial adapter, creates the progress
// file, starts the update engine, and reads and writes the unit's identity, all
// on the one device state of the process (daskstate.h).
//
// Every function returns 0 for success or a negative status (-1 general
// failure ... -31; see the codes at each function), and logs an entry line
// ("entering function") and an exit line ("exiting function with value") at
// INFO. Called under the library lock (daskstate.h), one command at a time.
#pragma once

#include <string>

// Starts the device state and forgets the cached identity (another unit may
// stand behind the port now). The port name defaults to "COM1" (also for a name
// that neither begins with "COM" nor has a digit in the fourth place); the
// trace file, the progress file, to "dask-lib.log". A state left open by an
// earlier initDASK is closed first (its port and progress file), so a
// forgotten connection does not hold the device server's port. 0; -23 a port
// name over 31 or a trace file over 255 characters; -29 a trace file that
// InitializeCommunication refuses (checked first: the open state stays as it
// was); the adapter library's code when it does not start; else
// InitializeCommunication's code.
int initDASK(const char* port_name, int instance, const char* trace_file);

// Ends the device state: forgets the cached identity, CloseCommunication,
// then EndLib. EndLib's code when it
// fails, else CloseCommunication's.
int endDASK();

// No longer supported: logs "!!! API No more Supported !!!" and returns -1.
int flashTCU(const char* image_path);

// Runs the update engine for mode 5, 7 or 9 on the flash database; -1 for any
// other mode.
int recoverNAD(int mode, const char* flash_path);

// Writes "alive" or "dead" by the phone module check into *status; 0, or -1
// without a buffer.
int queryNADStatus(std::string* status);

// Read the unit's VIN (7 characters) or serial number (17) into the buffer of
// `size` bytes (the copy is bounded and terminated). The first read of a
// session reads both from the unit; later reads answer from the cache without
// asking the unit, until initDASK, endDASK or WriteTcuVinNumber forgets it.
// 0, or the failing step's code with the buffer left as it was.
int ReadTcuVin(char* buffer, int size, int mode);
int ReadTcuSerialNumber(char* buffer, int size, int mode);

// Writes the VIN (7 characters) into the unit's VIN cell of the mode and
// verifies it. The identity cache is forgotten whatever the result, so the
// next read asks the unit. 0 or the failing step's code.
int WriteTcuVinNumber(const char* vin, int mode);

// Creates the progress file (emptied), opens and configures the port
// and switches the Dask pin and the ignition pin on. 0; -23 a name missing;
// -29 progress file refused or not created (before any port opens);
// PortInitialize's code (no connection is left behind, even when the adapter
// did not answer the close), SetDaskPin's or SetIgnitionPin's code (the port
// stays open); the progress file stays open after these. The progress file must stay inside the working directory,
// must not take the name of one of the server's files (bkd.ini, its log file,
// the decision matrices, the flash database of the last recovery; compared
// without regard to case), and an existing file must be empty or begin with a
// progress line, so no other file is ever emptied.
int InitializeCommunication(const char* port_name, const char* progress_file);

// Closes the port, then the progress file. 0; -22 port not closed (the
// progress file stays open); -30 progress file not closed.
int CloseCommunication();
