// Vehicle data of the conversion steps: the VIN checks against the vehicle, the
// vehicle data read from the instrument cluster and the modules that keep a
// copy (VIN, ZCS or vehicle order, total distance), the per-vehicle temp files
// that carry them across an ECU replacement, the cluster's km offset and
// service-interval type, and whether the vehicle's immobiliser must receive
// the ZCS.
//
// Temp files lie in the ECU-replacement temp directory under the names the
// action library builds from a template by putting the short VIN of the call
// in place of "ZZ00000" (convTmpDatei). One thread at a time; nothing throws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "conversion/core/convstate.h"

// ewsStatus: 1720 the vehicle has an immobiliser that must receive the ZCS,
// 1721 it has none.
void setEwsStatus(int16_t status);
int16_t getEwsStatus();

// --- VIN comparisons (the VIN taken from the generator interface) -----------

// fgNr becomes the VIN; modulFgNr "ZZ00000" gives 2064, equal to fgNr 2062,
// else 2063.
RetEvent cmpFgNrModul();
// 2064 when the VIN is "ZZ00000", else 2065.
RetEvent tstFgNrGesetzt();
// fgNr becomes the VIN; refFgNr equal to it 2072, refFgNr "ZZ00000" 2064,
// else 2071.
RetEvent cmpFgNrGemerkt();
// The generator interface's VIN into *fg_nr (traced).
void TmpFgNr(std::string* fg_nr);

// --- Per-vehicle temp files ---------------------------------------------------

// The path of the temp file of name template vorlage for the vehicle of the
// current call: 0 and *pfad; -1 (pfad emptied) when the call's short VIN is not
// 7 characters of 0-9 and A-Z (it comes from the client) or the action library
// gives no path.
int convTmpDatei(const char* vorlage, std::string* pfad);
// Writes the parts one after another as the temp file's new content, whole
// and renamed over the file: true when every byte was written. After a failed
// write the file is as it was (the earlier content, or none), never a part of
// the new one; the temporary file a killed write left beside it is removed by
// the next write.
bool convTmpDateiSchreiben(const char* vorlage, std::initializer_list<std::string> teile);
// What a read of a temp file found.
enum class TmpLesen {
    kGelesen,  // *inhalt holds the file's first bytes
    kKeine,    // no such file (or the call's VIN gives no path)
    kFehler,   // the file is there but could not be read: never taken for none
};
// Reads up to max bytes of the temp file into *inhalt.
TmpLesen convTmpDateiLesen(const char* vorlage, size_t max, std::string* inhalt);
// Deletes the temp file: true when it is gone (also when there was none);
// false when it stays (the removal failed, or the call's VIN gives no path),
// with its path in *bleibt when given.
bool convTmpDateiLoeschen(const char* vorlage, std::string* bleibt = nullptr);

// The ZID value of the light switch centre: writes its 4 bytes anew: 3041, or
// 2055 (a value of fewer than 4 characters, or the file not written; no file
// is left then).
RetEvent writeZidTmpFile(const char* zid);
// Reads it back: 3041 and the value when the file holds exactly 4 bytes of one
// field; 3043 when the file is there but cannot be read; else 2055.
RetEvent readZidTmpFile(std::string* zid);
// Deletes the radio-key code file when it exists: 3042, or 3043 when the
// delete or the name fails.
RetEvent removePlipFile();
// With lesen set reads "iketmp" (VIN, km offset, service-interval type): 3040
// when it holds three fields and the VIN is fgNr, 2068 for another VIN
// (kmOffset and siaString are still taken), else 2055. With lesen clear only
// checks that the file exists and can be read: 3041, 2055 when there is none,
// 3043 when it is there but its read fails (never taken for none); it never
// creates or empties it, the read half of a replacement needs its data.
RetEvent AktSiaString(int lesen);
// The same for the on-board computer series' file of the 7-character VIN.
RetEvent kmbTmpDatei(int lesen);
// Writes "iketmp" anew: the VIN fgNr, then " %02X %s " of kmOffset and
// siaString (for the light switch centre series "0000"): 3041, else 2055.
RetEvent writeIkeTmpFile();
// Writes the on-board computer series' VIN file anew: 3041, else 2055.
RetEvent writeKmbTmpFile();

// --- Km offset and service interval ---------------------------------------------

// Reads the cluster's km offset into kmOffset: by the diagnostic job for the
// light switch centre series (its event), 2055 for the third light control
// module and on-board computer series, else by fixed VM program 120 (light
// module series) or 121: 2000 answered, 2001 not, 2055 the run failed.
RetEvent AktKmOffset();
// Makes "ikewroff.vm" in the write directory from the series' km-write
// template with kmOffset in the 17th and 18th characters of its third line:
// 3042; 3043 when the template cannot be read or the program not made (also a
// third line shorter than 18 characters; nothing is left then). The light
// switch centre series needs no program: 3042.
RetEvent prepKmOffsetVm();
// Writes kmOffset: by the diagnostic job for the light switch centre series,
// else by running "ikewroff.vm" (2000 confirmed, 2001 not, 2055 the run
// failed). "iketmp" stays: removeKmbTmpFiles takes it once the whole write
// half has finished.
RetEvent writeKmOffset();
// siaString becomes "0000", then the cluster's service-interval type.
RetEvent readBkSiaTyp();
// Writes siaString back into the cluster.
RetEvent writeBkSiaTyp();
// On-board computer series only (else 2055): runs the cluster script's job
// "SIA_DATEN_SCHREIBEN": 2000; 2055 for a missing SGET entry or a runtime
// failure, else 2001. The VIN file stays for removeKmbTmpFiles.
RetEvent OilChngIntrvl();
// Removes the cluster data that the exchange's read half saved for this
// vehicle, once the write half has put them into the new cluster and finished
// (immobiliser entry and order write included): a write half that fails later
// keeps them and can be repeated, and writing the same data again changes
// nothing. The on-board computer series' VIN file, else "iketmp"; the light
// switch centre series, whose km offset goes in by the diagnostic job, keeps
// its file as its write always did. 3042 when the file is gone (or there is
// none to remove); 3043 when it stays, its path in *bleibt: the new cluster
// holds its data, and a repeated write half finishes.
RetEvent removeKmbTmpFiles(std::string* bleibt);

// --- Vehicle data read from the ECUs ------------------------------------------------

// Reads VIN and ZCS or order of the vehicle from the ECU of type sg_typ (the
// cluster for the series that keep them there): 2018 ZCS taken, 2007 a part
// rejected, 3407 order taken (3408 in menu 5 when it came from the light
// switch centre), 3406 order not readable, 2022 not answered, 2055 the run
// failed, 2057 the series not current or another coding-API failure.
RetEvent readZcsFgNr(int sg_typ);
// Reads the VIN into modulFgNr and the total distance texts from the module
// that keeps a copy of the cluster's data; km and mi receive "KMW" and "MIW"
// texts: 2067; 2068 not answered or no distance; 2055, 2058, 3014 or 2057 for
// other failures.
RetEvent readFgNrGwsz(std::string* km, std::string* mi);
