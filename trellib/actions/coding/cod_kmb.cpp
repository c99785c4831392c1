// Coding module cod_kmb (see cod_kmb.h).
#include "trellib/actions/coding/cod_kmb.h"

#include "conversion/convevent.h"
#include "trellib/actions/coding/trelcod.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"
#include "trellib/core/trelzid.h"

namespace {

constexpr int kMenuCoding = 1;
constexpr int kItemKmb = 10;
constexpr int kKeywordKCO = 2;
constexpr int kKeywordZID = 41;
constexpr int kZidRow = 4;
constexpr int kZidEcu = 11;
constexpr int kOrderEcu = 49;
constexpr int kDateNotUsable = 8132;
constexpr char kSource[] = "cod_kmb.cpp";

// The cluster's date "MMYY" as "MM;YY", or none.
std::optional<std::string> ClusterDate(const std::string& text) {
    int month = 0, year = 0;
    if (!trelZidFromDate(text, &month, &year)) return std::nullopt;
    return trelZidDateText(month, year);
}

struct KmbData {
    std::string km, mi;
    bool zidRow = false;
    std::string date;  // the cluster's date as read ("MMYY")
};

// Context steps 1 to 3: action start, the cluster addressed and its kind
// checked, vehicle data, the distance it keeps.
bool KmbSteps(TrelFrame* f, KmbData* d) {
    const TrelConvSteps& steps = trelSteps();
    const int32_t brCode = trelCodBrCode();
    const TrelCodSeries* s = trelCodSeries(brCode);
    if (s == nullptr) return trelFrameFail(f, TREL_ERR_NOT_SERVED, __LINE__);
    d->zidRow = s->row == kZidRow;
    trelCodStart(kMenuCoding, kItemKmb);
    if (!trelFrameStep(f, steps.sg_anspr(s->kmbEcu), __LINE__) ||
        !trelFrameStep(f, steps.readSgIdent(), __LINE__))
        return false;
    f->lastEvent = steps.getKmbTauschEreignis(brCode, int16_t(s->kmbEcu));
    if (f->lastEvent != kEvClusterPath) return trelFrameFail(f, TREL_ERR_STEP_FAILED, __LINE__);
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    return trelFrameStep(f, steps.readFgNrGwsz(&d->km, &d->mi), __LINE__);
}

// The client's date from the run's ZID value; whether KCO is among the
// keywords.
bool RunKeywords(TrelFrame* f, const int32_t* keywordIds, std::optional<std::string>* clientDate) {
    bool kco = false;
    for (int i = 0; keywordIds[i] != 0; ++i) {
        if (keywordIds[i] == kKeywordKCO) kco = true;
        if (keywordIds[i] != kKeywordZID) continue;
        std::string text;
        trelGetRunCvText(i, &text);
        *clientDate = codKmbZidDate(text);
        if (!*clientDate) trelFrameWarning(*f, __LINE__);
    }
    return kco || trelFrameFail(f, TREL_ERR_WRONG_KEYWORD, __LINE__);
}

// The order of an order-based vehicle into its ECU.
void OrderWriteBack(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    if (steps.getFaFzgEreignis() != kEvFaVehicle) return;
    f->lastEvent = steps.writeFa(kOrderEcu);
    if (f->lastEvent != kEvWritten) trelSetFaWriteFailed(1);
    f->lastEvent = steps.cmpFaMitSavFa();
    if (f->lastEvent == kEvFaChanged) trelSetZcsFaChanged(1);
}

// Run steps 3 to 9 after the context's steps.
bool CodeCluster(TrelFrame* f, const KmbData& d, std::optional<std::string> date) {
    const TrelConvSteps& steps = trelSteps();
    if (d.zidRow) {
        std::string read;
        if (!trelFrameStep(f, steps.readZiDatum(kZidEcu, &read), __LINE__)) return false;
        if (!date) date = ClusterDate(read);
        if (!date) return trelFrameFail(f, kDateNotUsable, __LINE__);
    }
    steps.cmpFgNrGemerkt();
    if (!trelFrameStep(f, steps.vnr_umschl(), __LINE__)) return false;
    const int zcsEcu = trelCodZcsEcu(trelCodBrCode());
    if (zcsEcu == 0) return trelFrameFail(f, TREL_ERR_NO_ZCS_ECU, __LINE__);
    if (!trelFrameStep(f, steps.writeFaZcs(zcsEcu), __LINE__)) return false;
    if (d.zidRow && !trelFrameStep(f, steps.writeZiDatum(kZidEcu, date->c_str()), __LINE__)) return false;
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
    OrderWriteBack(f);
    return trelRunFinalCheck(f, __LINE__);
}

}  // namespace

std::optional<std::string> codKmbZidDate(const std::string& text) {
    int month = 0, year = 0;
    if (!trelZidFromValue(text, &month, &year)) return std::nullopt;
    return trelZidDateText(month, year);
}

int16_t trellibGetCODKombiContext() {
    TrelFrame f = trelFrameBegin("trellibGetCODKombiContext()", kSource);
    const TrelConvSteps& steps = trelSteps();
    KmbData d;
    if (KmbSteps(&f, &d)) {
        if (d.zidRow && trelFrameStep(&f, steps.readZiDatum(kZidEcu, &d.date), __LINE__))
            trelAddCkwCv("ZID", ("ZID" + d.date).c_str());
        if (f.result == 0) {
            f.lastEvent = steps.cmpFgNrGemerkt();
            if (f.lastEvent == kEvVinPlaceholder || f.lastEvent == kEvKeptVinOther)
                trelFrameWarning(f, __LINE__);
            if (f.lastEvent == kEvVinPlaceholder || f.lastEvent == kEvKeptVinOther ||
                f.lastEvent == kEvKeptVinSame) {
                trelAddCkwCv("KMW", d.km.c_str());
                trelAddCkwCv("MIW", d.mi.c_str());
            }
            trelAddCkwCv("KCO", "");
        }
    }
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunCODKombiAction(const int32_t* keywordIds, const int32_t* valueIds) {
    (void)valueIds;  // the client's ZID text comes with the run's value texts
    TrelFrame f = trelFrameBegin("trellibRunCODKombiAction()", kSource);
    std::optional<std::string> clientDate;
    KmbData d;
    if (RunKeywords(&f, keywordIds, &clientDate) && KmbSteps(&f, &d)) CodeCluster(&f, d, clientDate);
    return trelFrameEnd(&f, __LINE__);
}
