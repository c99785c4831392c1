// Coding module cod_kmb (action 101): the instrument cluster is coded from the
// vehicle's current ZCS or order (keyword KCO); the context offers the
// distance it keeps (KMW, MIW) and, on series row 4, its time-inspection date
// (ZID), which the client may change. The run re-keys the ZCS, writes it (or
// the order) back into the cluster and, when it changed, into the immobiliser.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0; 8000 a series without
// cluster (row 1); 8012 no KCO in the run's keywords; 8100 the cluster is not
// one this action codes; 8132 no usable time-inspection date; 8101 no
// ZCS-holding ECU; 8120 / 8131 from the final check; else the mapped event of
// the failing step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Offers KCO (with KMW, MIW and ZID where the cluster keeps them); menu 1,
// item 10.
int16_t trellibGetCODKombiContext();
// Codes the cluster: the keyword and value IDs of the run, paired by position
// and ended by 0; KCO (2) must be among them, ZID (41) carries the client's
// date as its value text.
int16_t trellibRunCODKombiAction(const int32_t* keywordIds, const int32_t* valueIds);

// The date of a ZID value text as "%02d;%02d" (month, year): three characters
// of name, two digits of month and two of year, nothing more; none otherwise.
std::optional<std::string> codKmbZidDate(const std::string& text);
