// Coding of the active ECU and the readers of the current state of a few
// options that a retrofit offers to the user.
//
// An ECU is coded through the coding API (SgCodieren: from the ZCS or, for an
// order-based vehicle, from the order) where the series and the ECU allow it;
// otherwise, and whenever the action chose an option that has a fixed VM
// program (setVmPrgNr), by a VM program that progbld generates or the program
// container holds, run by progrun. The option readers run a fixed VM program,
// evaluate its data bytes and offer the option as a keyword and value through
// the host's trelAddCkwCv.
//
// Works on the conversion state (convstate.h), the generator state
// (generator.h) and the last VM run (vmergebnis.h). One thread at a time;
// nothing throws.
#pragma once

#include <string>

#include "conversion/core/convstate.h"

// Stores the option event and chooses vmPrgNr by it (0: code from the coding
// data; a fixed program number; -1 none): 3042; 2031 (vmPrgNr kept) for 2111
// outside the cluster-ZCS series; 2055 (vmPrgNr -1) for an unknown event.
RetEvent setVmPrgNr(RetEvent ereignis);

// Codes the active ECU: through the coding API (2004 or the converted
// failure), or by a VM program: 2004 when the ECU reported register word 1,
// else 2009; a failed run gives vnUmschlFehler when progbld failed, else 2055
// with the combined message printed. 2007 when no fitted name is known for a
// coding from the coding data.
RetEvent sg_cod();

// Codes the ECU through the coding API from the generator's ZCS, or from the
// order for an order-based vehicle: 2004; 2057 the VIN or a coding-API call
// failed; a failed coding converted (2001 -> 2008; 2006 to 2009, 2058, 3014
// kept; else 2057).
RetEvent SgCodieren(const std::string& name);

// With the coding library's net-data trace on, builds the ECU's net data from
// its CBD (which writes the trace): 0, -1 no SGET entry, -2 not built. Off: 0.
int TraceNettoData(const std::string& name);

// Option readers: each runs its fixed program from the container (a failed
// run: 2055 with the combined message) and offers the option.
// GEB: "GEBa", "GEBe", "GEBm" or empty by data byte 0; 2000, 2001 not answered.
RetEvent readGebStatus();
// UML: "UMLa" or "UMLd"; 2000, or for series other than the cluster-ZCS series
// 2134 when data byte 1 is 5 or less; 2001 not answered.
RetEvent readUmlStatus();
// FHA: "FHAu" (bit 0 of data byte 0) or "FHAe"; 2000, 2001 not answered.
RetEvent readFhaStatus();
// UKL with an empty value when answered: 2000, else 2001.
RetEvent readUklStatus();

// 2015 when the type is the active ECU's (24 also stands for 35), else 2016.
RetEvent tstAktSgTyp(int sg_typ);
