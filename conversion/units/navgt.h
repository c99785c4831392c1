// The navigation unit (ECU family "GT") and the raw telegrams that share its
// telegram buffer: the configuration of newer units through the jobs of their
// ECU description (display and customer configuration, the software-demand
// flag, the language bytes), and for older units the raw telegrams that
// identify the unit, read its three language bytes back, write the selection
// and judge the answers; also the telegram stages of the EML coding action
// (the ECU at address 22 hexadecimal).
//
// Telegrams go through the ECU telegram layer (sws_sepa, sws_aush, sws_erle)
// with the interface's wake-up address 0; the address is the telegram's first
// byte. Every wait goes through the platform clock. A readable file "p2.sim"
// in the working directory switches the telegram interface to the simulation
// settings; "FORCE_NAVI_CONFIG.DAT" there makes configGtSg always write.
//
// Module-level telegram state, zero at start, one thread at a time; nothing
// throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

// --- Configuration through the unit's description ------------------------------

// The unit's description name for the vehicle's series (the series of
// order-based vehicles, else the series of the generator's GM): 0 and *sgbd,
// or -1 (sgbd untouched).
int GetNaviSgbd(std::string* sgbd);

// Writes the display and customer configuration ("Valdra;C01;S" with, and
// "Valdra;M01;S" without an on-board monitor) when the unit's coding index is
// 3 or more and what it holds differs (or "FORCE_NAVI_CONFIG.DAT" exists),
// then waits for the unit's reset: 3042; on failure 2057 (no description or
// another code), 2001 (no identification, no answer after the write), or
// 2008 / 2058 by the runtime's last error.
RetEvent configGtSg();
// Sets the unit's software-demand flag and waits 20 s for its reset: 3042,
// also when there is nothing to do (no description, no identification, index
// 2 or below); 3043 when the flag job fails.
RetEvent SetSwDemandFlag();
// Sets the flag and writes the selection S0..S2 ("0x%02X;0x%02X;0x%02X") for a
// unit of index 5 or more, then waits 20 s: 3042; 3043 for any failure and
// for a unit that needs the telegram path (index below 5).
RetEvent setSwDemandFlagAndLanguages();

// --- Raw telegrams of the navigation unit ---------------------------------------

// Sets the telegram state (budget, selection, read-back, unit numbers, EML
// step) back to zero, as at the process's start.
void navZustandZuruecksetzen();

// Sets the interface parameters for protocol p and the telegram budget to 10: 3042.
RetEvent navParamSetzen(int16_t protocol);
// Sends the identification telegram to address adresse (7F goes to ED under
// "p2.sim"). Like navWerteLesen and navWerteSchreiben it takes one unit of the
// budget and sends nothing when the budget is spent.
void navIdLesen(uint8_t adresse);
// Sends the read-values telegram (3B 04 06).
void navWerteLesen();
// Sends the selection S0..S2 (3B 0A 07 01 FF S0 S1 S2 00).
void navWerteSchreiben();
// Fetches the answer and keeps its bytes 5, 6, 7 as R0, R1, R2: R0. An answer
// that ends before them (bytes past an answer are missing, never data) leaves
// R0..R2 as they were.
uint8_t navWerteMerken();
// Fetches and judges the answer to the step of event e: accepted (A0) gives
// true and the budget back to 10; busy (A1) repeats the step through
// navEreignisAusfuehren and gives true only when that returns 2152; false for
// any other answer, and without repeating when the step sent nothing or the
// budget is spent (no new answer can come). For step 5062 an accepted answer
// must hold the values R0..R2.
bool navAntwortOk(RetEvent e);
// Stores the selection S0, S1, S2.
void navAuswahlMerken(uint8_t s0, uint8_t s1, uint8_t s2);
// S0, S1 or S2 for n = 2, 3, 4; S0 for any other n.
uint8_t navAuswahlHolen(int n);
// The language bytes R0, R1, R2 last read from the unit.
void navGemerkteWerte(uint8_t (&r)[3]);
// Compares the selection with the read-back (traced only): 2150 either way.
RetEvent navTstAwTesteAuswahl();
// k = 8 takes the unit number N1 and mode number N2 from the answer (two
// digits each at bytes 14-15 and 12-13; 0 where the answer ends before them),
// k = 9 uses those of the last k = 8;
// then chooses the voice and mode through navSprachAuswahl: 2178 for a unit
// number 2 to 5, else 2179.
RetEvent navAntwortAuswerten(int k);

// --- EML coding action ------------------------------------------------------------

// The EML step counter becomes 1; interface parameters of protocol 6: 3042.
RetEvent emlParamSetzen();
// Sends the telegram of step code a (22 09 06 a 00 F9 60 04).
void emlSenden(uint8_t a);
// Sends the identification telegram (22 04 00).
void emlIdent();
// Reports progress 100 at step counter 2 or 4, else 0: 3042.
RetEvent emlFortschritt();
// Evaluates the answer to the telegram of step code a, sending the next
// telegram and waiting 15 s for its answer while the ECU's stage needs one, in
// at most 10 rounds: 3042 when the ECU reached the next stage, 2004 after the
// last (5); 2009 (byte 6 BE) or 2094 for a reported step 0; 3043 for a
// refused answer or one without its step byte (the telegram is sent once
// more) or an ECU that still
// reports an unexpected step after the last round (nothing more is sent).
RetEvent emlAntwort(uint8_t a);
