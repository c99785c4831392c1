// ECU-replacement module tau_kmb (see tau_kmb.h).
#include "trellib/actions/replacement/tau_kmb.h"

#include <string>

#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"
#include "trellib/core/trelzid.h"

namespace {

constexpr int kMenuReplacement = 1;
constexpr int kItemCluster = 10;
constexpr int kKeywordKTA = 6;
constexpr int kKeywordZID = 41;
constexpr int kValueKTAr = 8;
constexpr int kValueKTAw = 9;
constexpr int kZidEcu = 11;
constexpr int kFaEcu = 49;

constexpr int kErrClusterPath = 8100;
constexpr int kErrNoDate = 8132;
constexpr int kErrOtherVin = 8136;
constexpr char kSource[] = "tau_kmb.cpp";

// What the replacement carries on each series row it serves.
struct KmbSeries {
    int row;
    int clusterEcu;    // also the ECU that holds the ZCS
    bool siaType;      // the service-interval type is read and written
    bool kmOffset;     // the km offset (else the oil-change interval)
    bool vinFileOnly;  // only the cluster VIN file is kept
    bool zid;          // the time-inspection date is kept
};

constexpr KmbSeries kKmbSeries[] = {
    {.row = 2, .clusterEcu = 21, .siaType = true, .kmOffset = true, .vinFileOnly = false, .zid = false},
    {.row = 3, .clusterEcu = 21, .siaType = true, .kmOffset = true, .vinFileOnly = false, .zid = false},
    {.row = 4, .clusterEcu = 11, .siaType = false, .kmOffset = true, .vinFileOnly = false, .zid = true},
    {.row = 5, .clusterEcu = 21, .siaType = true, .kmOffset = true, .vinFileOnly = false, .zid = false},
    {.row = 6, .clusterEcu = 21, .siaType = true, .kmOffset = true, .vinFileOnly = false, .zid = false},
    {.row = 7, .clusterEcu = 11, .siaType = false, .kmOffset = false, .vinFileOnly = true, .zid = false},
};

// The call's series row, null (8000) when it is not served.
const KmbSeries* Start(TrelFrame* f, int32_t* brCode) {
    trelGetBrCode(brCode);
    trelSetMenu(kMenuReplacement);
    trelSetMenuItem(kItemCluster);
    const int row = trelGetSeriesRow(*brCode);
    for (const KmbSeries& s : kKmbSeries)
        if (s.row == row) return &s;
    trelFrameFail(f, TREL_ERR_NOT_SERVED, __LINE__);
    return nullptr;
}

// Action start and the call's vehicle data kept as the reference.
bool Begin(TrelFrame* f, int32_t brCode) {
    const TrelConvSteps& steps = trelSteps();
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    return true;
}

RetEvent SavedData(const KmbSeries& s, int read) {
    const TrelConvSteps& tau = trelSteps();
    return s.vinFileOnly ? tau.kmbTmpDatei(read) : tau.AktSiaString(read);
}

// Whether data of this vehicle are saved (3041). A saved file that is there
// but cannot be read (3043) is not "nothing saved": it ends the function with
// its code, so neither an offer nor a write half goes on as if there were none.
bool DataSaved(TrelFrame* f, const KmbSeries& s, bool* saved) {
    const RetEvent event = SavedData(s, 0);
    f->lastEvent = event;
    *saved = event == kEvTmpFileWritten;
    return event != kEvNotOk || trelFrameStep(f, event, __LINE__);
}

// The saved data of this vehicle, the km-offset program, the new cluster's
// path, the vehicle data and the distance the new cluster's module reads.
// Before it is called the caller checked that data are saved.
bool ClusterSteps(TrelFrame* f, const KmbSeries& s, int32_t brCode, std::string* km, std::string* mi) {
    const TrelConvSteps& steps = trelSteps();
    const TrelConvSteps& tau = trelSteps();
    f->lastEvent = SavedData(s, 1);
    if (f->lastEvent == kEvVinUnconfirmed) return trelFrameFail(f, kErrOtherVin, __LINE__);
    if (!trelFrameStep(f, f->lastEvent, __LINE__) || !trelFrameStep(f, tau.prepKmOffsetVm(), __LINE__) ||
        !trelFrameStep(f, tau.sg_anspr(s.clusterEcu), __LINE__) ||
        !trelFrameStep(f, tau.readSgIdent(), __LINE__))
        return false;
    f->lastEvent = tau.getKmbTauschEreignis(brCode, int16_t(s.clusterEcu));
    if (f->lastEvent != kEvClusterPath) return trelFrameFail(f, kErrClusterPath, __LINE__);
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    return trelFrameStep(f, tau.readFgNrGwsz(km, mi), __LINE__);
}

// The kept date (MMYY): the saved one, or with a warning line the cluster's;
// a saved date that cannot be read (3043) ends the function.
bool KeptDate(TrelFrame* f, std::string* date) {
    const TrelConvSteps& tau = trelSteps();
    f->lastEvent = tau.readZidTmpFile(date);
    if (trelMapRetEvent(f->lastEvent) == 0) return true;
    if (f->lastEvent == kEvNotOk) return trelFrameStep(f, f->lastEvent, __LINE__);
    trelFrameNotice(*f, 5, __LINE__);
    return trelFrameStep(f, tau.readZiDatum(kZidEcu, date), __LINE__);
}

void Context(TrelFrame* f) {
    int32_t brCode = 0;
    const KmbSeries* s = Start(f, &brCode);
    bool saved = false;
    if (s == nullptr || !Begin(f, brCode) || !DataSaved(f, *s, &saved)) return;
    if (!saved) {
        trelAddCkwCv("KTA", "");
        return;
    }
    std::string km, mi, date;
    if (!ClusterSteps(f, *s, brCode, &km, &mi)) return;
    if (s->zid) {
        if (!KeptDate(f, &date)) return;
        trelAddCkwCv("ZID", ("ZID" + date).c_str());
    }
    f->lastEvent = trelSteps().cmpFgNrGemerkt();
    const bool otherVin = f->lastEvent == kEvVinPlaceholder || f->lastEvent == kEvKeptVinOther;
    if (otherVin || f->lastEvent == kEvKeptVinSame) {
        trelAddCkwCv("KMW", km.c_str());
        trelAddCkwCv("MIW", mi.c_str());
    }
    trelAddCkwCv("KTA", "");
    if (otherVin) trelFrameNotice(*f, 5, __LINE__);
}

// The run's choices from the arrays: KTA's value (0 when missing) and the
// client's date as "MM;YY" (empty when none or unparsable, with an error line).
int RunChoices(TrelFrame* f, const int32_t* keywordIds, const int32_t* valueIds, std::string* clientDate) {
    int kta = 0;
    for (int i = 0; keywordIds != nullptr && keywordIds[i] != 0; ++i) {
        if (keywordIds[i] == kKeywordKTA) kta = valueIds[i];
        if (keywordIds[i] != kKeywordZID) continue;
        std::string text;
        trelGetRunCvText(i, &text);
        int month = 0, year = 0;
        if (trelZidFromValue(text, &month, &year))
            *clientDate = trelZidDateText(month, year);
        else
            trelFrameNotice(*f, 4, __LINE__);  // an error line; the run goes on without the client's date
    }
    return kta;
}

bool ReadHalf(TrelFrame* f, const KmbSeries& s) {
    const TrelConvSteps& tau = trelSteps();
    if (s.siaType && !trelFrameStep(f, tau.readBkSiaTyp(), __LINE__)) return false;
    if (s.kmOffset && !trelFrameStep(f, tau.AktKmOffset(), __LINE__)) return false;
    if (!trelFrameStep(f, s.vinFileOnly ? tau.writeKmbTmpFile() : tau.writeIkeTmpFile(), __LINE__))
        return false;
    if (s.zid) {
        std::string date;
        f->lastEvent = tau.readZiDatum(kZidEcu, &date);
        if (trelMapRetEvent(f->lastEvent) == 0) f->lastEvent = tau.writeZidTmpFile(date.c_str());
        if (trelMapRetEvent(f->lastEvent) != 0) {
            trelFrameNotice(*f, 5, __LINE__);
            return trelFrameStep(f, f->lastEvent, __LINE__);
        }
    }
    return trelFrameStep(f, f->lastEvent, __LINE__);
}

// The date the write half puts into the new cluster: the client's, else the
// kept one, which must then be two digits of month and two of year.
bool WriteDate(TrelFrame* f, const std::string& clientDate, std::string* date) {
    std::string kept;
    if (!KeptDate(f, &kept)) return false;
    if (!clientDate.empty()) {
        *date = clientDate;
        return true;
    }
    int month = 0, year = 0;
    if (!trelZidFromDate(kept, &month, &year)) return trelFrameFail(f, kErrNoDate, __LINE__);
    *date = trelZidDateText(month, year);
    return true;
}

bool WriteHalf(TrelFrame* f, const KmbSeries& s, int32_t brCode, const std::string& clientDate) {
    const TrelConvSteps& steps = trelSteps();
    const TrelConvSteps& tau = trelSteps();
    // Nothing saved: the exchange cannot carry any data; no ECU is written.
    bool saved = false;
    if (!DataSaved(f, s, &saved)) return false;
    if (!saved) return trelFrameFail(f, kErrOtherVin, __LINE__);
    std::string km, mi, date;
    if (!ClusterSteps(f, s, brCode, &km, &mi)) return false;
    if (s.zid && !WriteDate(f, clientDate, &date)) return false;
    tau.cmpFgNrGemerkt();
    if (!trelFrameStep(f, tau.vnr_umschl(), __LINE__) ||
        !trelFrameStep(f, steps.writeFaZcs(s.clusterEcu), __LINE__))
        return false;
    if (s.zid && !trelFrameStep(f, tau.writeZiDatum(kZidEcu, date.c_str()), __LINE__)) return false;
    if (s.siaType && !trelFrameStep(f, tau.writeBkSiaTyp(), __LINE__)) return false;
    if (!trelFrameStep(f, s.kmOffset ? tau.writeKmOffset() : tau.OilChngIntrvl(), __LINE__)) return false;
    const int kept = steps.cmpZcs();
    if (!trelFrameStep(f, kept, __LINE__)) return false;
    if (kept == kEvZcsChanged) {
        trelSetZcsFaChanged(1);
        trelEwsEntry(f);
    } else if (kept == kEvZcsUnchanged) {
        // The cluster took the key above; a failed run before may have left
        // it missing from the immobiliser.
        if (!trelEwsEntryWhereMissing(f)) return false;
    }
    if (tau.getFaFzgEreignis() == kEvFaVehicle) {
        if (tau.writeFa(kFaEcu) != kEvWritten) trelSetFaWriteFailed(1);
        if (tau.cmpFaMitSavFa() == kEvFaChanged) trelSetZcsFaChanged(1);
    }
    if (!trelRunFinalCheck(f, __LINE__)) return false;
    // The saved data go last, once the run has finished: a run that fails
    // after the new cluster took the km offset (the immobiliser entry, the
    // order write) keeps them, so that the write half can be repeated; the
    // cluster takes the same offset again. A file that cannot be removed
    // fails the run, naming the file: the cluster holds the data, and a
    // repeat finishes.
    return trelFrameSavedFileRemoved(f, tau.removeKmbTmpFiles, __LINE__);
}

}  // namespace

int16_t trellibGetTAUKombiContext() {
    TrelFrame f = trelFrameBegin("trellibGetTAUKombiContext()", kSource);
    Context(&f);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunTAUKombiAction(const int32_t* keywordIds, const int32_t* valueIds) {
    TrelFrame f = trelFrameBegin("trellibRunTAUKombiAction()", kSource);
    std::string clientDate;
    const int kta = RunChoices(&f, keywordIds, valueIds, &clientDate);
    int32_t brCode = 0;
    const KmbSeries* s = nullptr;
    if (kta == 0)
        trelFrameFail(&f, TREL_ERR_WRONG_KEYWORD, __LINE__);
    else if ((s = Start(&f, &brCode)) != nullptr && Begin(&f, brCode)) {
        if (kta == kValueKTAr)
            ReadHalf(&f, *s);
        else if (kta == kValueKTAw)
            WriteHalf(&f, *s, brCode, clientDate);
        else
            trelFrameFail(&f, TREL_ERR_WRONG_KEYWORD, __LINE__);
    }
    return trelFrameEnd(&f, __LINE__);
}
