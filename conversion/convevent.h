// The events of the retrofit and conversion library, by name: what its steps
// return (RetEvent), the immobiliser states it keeps and the flash-data
// selections the radio measure hands to it. The conversion steps return these
// names, the action modules test them and trelevent.cpp maps them to codes.
//
// One name per value. Many events are shared by steps that give them a
// narrower sense (3042 is "coded" for one step and "further stage follows" for
// another); the name is the general one and the comment lists the senses.
//
// The bracket at the end of each comment is the action library's code for the
// event (trelMapRetEvent: 0 success, 8100 every event it does not list); the
// states and selections without one are never mapped. The option events that
// stand for a retrofit's chosen value (2101, 2102, 2105 to 2217, 2189; the
// airbag keywords 3208 to 3219) are numbers of the keyword and value tables
// and are not listed here, even where one equals a result event.
#pragma once

// Immobiliser state (ewsStatus) and the offer of the airbag retrofit.
constexpr int kEvEwsFitted = 1720;     // immobiliser fitted: the ZCS must be entered into it
constexpr int kEvEwsNotFitted = 1721;  // no immobiliser in the fitted-ECU list
constexpr int kEvOfferBuilt = 1724;    // the airbag keywords were offered [0]

// General events of the steps.
constexpr int kEvDone = 2000;              // step done, ECU answered positively [0]
constexpr int kEvNoAnswer = 2001;          // ECU not found or answered negatively [8104]
constexpr int kEvCoded = 2004;             // ECU coded; last stage of a throttle coding done [0]
constexpr int kEvEcuUnsuitable = 2006;     // ECU variant or coding index not suited [8111]
constexpr int kEvDataRejected = 2007;      // coding or vehicle data rejected [8107]
constexpr int kEvEcuSilent = 2008;         // ECU does not answer the job [8112]
constexpr int kEvEcuError = 2009;          // ECU reported an error [8125]
constexpr int kEvEcuTypeSame = 2015;       // the active ECU has the type asked for [0]
constexpr int kEvEcuTypeOther = 2016;      // another ECU type; write refused for the type [8125]
constexpr int kEvWritten = 2017;           // vehicle order or ZCS written into the ECU [0]
constexpr int kEvZcsTaken = 2018;          // ZCS of the call taken over [0]
constexpr int kEvEwsEntered = 2020;        // ZCS entered into the immobiliser [0]
constexpr int kEvIdentUnread = 2022;       // VIN or ZCS could not be read from the ECU [8104]
constexpr int kEvOptionImpossible = 2031;  // the option cannot be set for this vehicle [8103]
constexpr int kEvZcsEdited = 2033;         // ZCS or order option changed [0]
constexpr int kEvZcsEditFailed = 2034;     // changing the ZCS or order option failed [8101]
constexpr int kEvZcsRekeyed = 2046;        // ZCS re-keyed for the active ECU [0]
constexpr int kEvZcsChanged = 2047;        // ZCS differs from the reference copy [0]
constexpr int kEvZcsUnchanged = 2048;      // ZCS equals the reference copy; order-based vehicle [0]
constexpr int kEvIdentRead = 2049;         // ECU identification read [0]
constexpr int kEvFailed = 2055;            // general failure: file, child program, bad value [8101]
constexpr int kEvCoapiFailed = 2057;       // coding-API failure [8102]
constexpr int kEvRuntimeFailed = 2058;     // diagnostic-runtime failure [8126]
constexpr int kEvZcsToHolder = 2060;       // the ZCS is written back to its holding ECU [0]
constexpr int kEvClusterSilent = 2061;     // the cluster that may hold the ZCS does not answer [0]
constexpr int kEvFaVehicle = 3400;         // order-based vehicle [0]
constexpr int kEvZcsVehicle = 3401;        // ZCS vehicle [0]
constexpr int kEvFaChanged = 3404;         // vehicle order differs from the saved order stream [0]
constexpr int kEvFaSame = 3405;            // vehicle order equals the saved order stream [0]
constexpr int kEvFaRejected = 3406;        // vehicle order rejected [8108]
constexpr int kEvFaTaken = 3407;           // vehicle order taken over [0]
constexpr int kEvFaTakenFromLsz = 3408;    // vehicle order taken from the light switch centre [8100]
constexpr int kEvEcuDisabled = 3014;       // ECU disabled by the coding data [8113]
constexpr int kEvOk = 3042;                // step done (coded, read, written; next stage) [0]
constexpr int kEvNotOk = 3043;             // step not possible or failed; nothing to offer [8100]

// Generic success that no step of this system returns.
constexpr int kEvAcceptedOther = 2136;  // [0]

// VINs and the per-vehicle temporary files.
constexpr int kEvModuleVinSame = 2062;   // the module holds the vehicle's VIN [8100]
constexpr int kEvModuleVinOther = 2063;  // the module holds another VIN [8100]
constexpr int kEvVinPlaceholder = 2064;  // the VIN is still the placeholder [8129]
constexpr int kEvVinSet = 2065;          // the VIN is set [8130]
constexpr int kEvVinRead = 2067;         // VIN and distance read [0]
constexpr int kEvVinUnconfirmed = 2068;  // VIN source ECU silent; kept VIN differs [8104]
constexpr int kEvKeptVinOther = 2071;    // the VIN kept from the old cluster differs [8100]
constexpr int kEvKeptVinSame = 2072;     // the VIN kept from the old cluster is the vehicle's [8100]
constexpr int kEvTmpFileSame = 3040;     // temporary file holds the vehicle's VIN [0]
constexpr int kEvTmpFileWritten = 3041;  // temporary file written, read or present [0]
constexpr int kEvDateDone = 3046;        // time-inspection date read or written [0]
constexpr int kEvDateFailed = 3047;      // time-inspection date not read or not written [8132]

// Instrument-cluster path of a series group (getKmbTauschEreignis).
constexpr int kEvClusterGroup1Path = 2002;      // group 1, cluster ECU 1 [8100]
constexpr int kEvClusterGroup1Other = 2003;     // group 1, another ECU [8100]
constexpr int kEvClusterPath = 2069;            // groups 2 to 4, the group's cluster ECU [0]
constexpr int kEvClusterPathOther = 2070;       // groups 2 to 4, another ECU [0]
constexpr int kEvClusterUngroupedPath = 2059;   // series without group, ECU 11 [8100]
constexpr int kEvClusterUngroupedOther = 2021;  // series without group, another ECU [8100]

// ECU lists.
constexpr int kEvEcuListFailed = 2073;   // the vehicle's ECU list could not be built [8110]
constexpr int kEvEcuListBuilt = 2074;    // the vehicle's ECU list built [0]
constexpr int kEvFittedEcusRead = 2075;  // the fitted ECUs determined [0]

// ZCS rules (chkZcsRegel) and ZCS tests.
constexpr int kEvRuleSpecial = 2089;           // rule 25: the vehicle's special case [0]
constexpr int kEvRuleClear = 2090;             // the rule's condition does not hold [0]
constexpr int kEvRuleSet = 2091;               // the rule's condition holds (mostly: not possible) [0]
constexpr int kEvDwaToAdd = 2100;              // alarm system, its option to be added first [8100]
constexpr int kEvDwaFitted = 2101;             // the ZCS shows an alarm system [8100]
constexpr int kEvDwaNotFitted = 2102;          // the ZCS shows no alarm system [8100]
constexpr int kEvLanguageLl = 2107;            // rule 4: the "LL" language variant [8100]
constexpr int kEvLanguageUs = 2108;            // rule 4: the "US" language variant [8100]
constexpr int kEvClimateInZcs = 2132;          // rule 6: the climate option is in the ZCS [8100]
constexpr int kEvClimateZcsMustChange = 2133;  // rule 6: the ZCS must change for the climate option [8100]
constexpr int kEvRule7Set = 2138;              // rule 7: SA[4] has 8 [8100]
constexpr int kEvRule7Clear = 2139;            // rule 7: SA[4] lacks 8 [8100]
constexpr int kEvClusterByNavi = 2140;         // rule 8: cluster coded through the navigation unit [8100]
constexpr int kEvClusterByZcs = 2141;          // rule 8: the cluster is coded through the ZCS [8100]
constexpr int kEvAbgIndexUnread = 2211;        // rule 23: the airbag ECU's coding index was not read [8100]
constexpr int kEvZcsKeyRefused = 2135;         // progbld refused the re-keying with exit code -70 [0]

// Options, variants and units.
constexpr int kEvOlderUnit = 2134;         // the unit's variant value is 5 or less [0]
constexpr int kEvSwDemandSet = 2142;       // the software-demand flag is to be written [0]
constexpr int kEvSwDemandClear = 2143;     // no software-demand flag to write [0]
constexpr int kEvKmbVariantOther = 2150;   // the cluster's variant byte differs from the ZCS [0]
constexpr int kEvKmbVariantSame = 2151;    // the cluster's variant byte matches the ZCS [0]
constexpr int kEvNavStored = 2152;         // navigation selection or values stored [0]
constexpr int kEvNavHasMode = 2178;        // the navigation unit has the switchable mode [0]
constexpr int kEvNavNoMode = 2179;         // the navigation unit has no switchable mode [0]
constexpr int kEvAltProgram = 2180;        // identification calls for the alternative VM program [8100]
constexpr int kEvStdProgram = 2181;        // identification calls for the usual VM program [8100]
constexpr int kEvTelegramRejected = 2094;  // the unit rejected the telegram step [8139]

// Airbag equipment block and coding switches.
constexpr int kEvBlockLengthUnknown = 2173;  // no known block length; bad block length [8142]
constexpr int kEvBlockLengthKnown = 2175;    // the coding index has a known block length [0]
constexpr int kEvBlockInvalid = 3202;        // block empty, invalid, ambiguous, other length [8100]
constexpr int kEvSwitchMissing = 3203;       // an equipment-flag switch missing in the coding [8118]
constexpr int kEvNoBlock = 3204;             // no block held or saved [8100]
constexpr int kEvAbgOlderUnit = 3206;        // older unit (through the ZCS); action mark clear [0]
constexpr int kEvAbgNewerUnit = 3207;        // newer unit (function switches); action mark set [0]

// Patches, video and radio flashing.
constexpr int kEvNotForModule = 2186;       // not a module to patch; language not offered [8143]
constexpr int kEvNotOldPatch = 2187;        // the module does not carry the old patch state [0]
constexpr int kEvVideoSwUnknown = 2193;     // the video module's software cannot be told [0]
constexpr int kEvVideoSwSame = 2194;        // the video module carries the flash data already [0]
constexpr int kEvVideoSwNewer = 2195;       // the video module carries newer software [0]
constexpr int kEvFlashNotErased = 2198;     // boot mode or erase failed [8141]
constexpr int kEvFlashFailed = 2199;        // programming or checksum failed [8140]
constexpr int kEvRadioUpToDate = 2220;      // the radio's software needs no flashing [0]
constexpr int kEvRadioNotFlashable = 2221;  // the radio cannot be flashed [0]
constexpr int kEvRadioKind1 = 2222;         // radio of the first flashable kind [0]
constexpr int kEvRadioKind2 = 2223;         // radio of the second flashable kind [0]
constexpr int kEvRadioKind3 = 2224;         // radio of the third flashable kind [0]
constexpr int kEvRadioFlash1 = 2225;        // flash-data selection: first kind
constexpr int kEvRadioFlash2 = 2226;        // flash-data selection: second kind
constexpr int kEvRadioFlash1Alt = 2227;     // flash-data selection: first kind, other series
constexpr int kEvRadioFlash3 = 2228;        // flash-data selection: third kind
constexpr int kEvPatchDone = 3100;          // the patch is already done [8100]
constexpr int kEvEwsTypeUnknown = 3101;     // vehicle type not readable or not listed [0]
constexpr int kEvEwsUpdateDue = 3102;       // standard case: the update is to be done [0]
constexpr int kEvEwsUpdateByCoding = 3103;  // the update is done by coding [0]
constexpr int kEvEwsNoUpdate = 3104;        // the vehicle needs no update [0]
constexpr int kEvNoPatchMade = 3105;        // the module made no patch [8100]
