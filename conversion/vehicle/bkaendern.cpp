// Option changes through progbld's CS_AENDERN and the order-element test.
#include "conversion/vehicle/bkaendern.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "coding/coapi/coapi4.h"
#include "conversion/convevent.h"
#include "conversion/units/ewsstart.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/generator.h"

namespace {

// Runs the edit on the generator's key and stores the result.
RetEvent Aendern(const char* option, int16_t fzg_typ) {
    std::string gm, sa, vn;
    getZcs(&gm, &sa, &vn);
    const int rc = gprog_cs_aendern(&gm, &sa, &vn, option, fzg_typ);
    if (rc == 1) return kEvOptionImpossible;
    if (rc != 0) return kEvZcsEditFailed;
    // Only here does the edited key go back; both returns above leave the generator's key as it
    // was, since the edit worked on local copies.
    return chkZcsTeile(gm.c_str(), sa.c_str(), vn.c_str()) == 0 ? kEvZcsEdited : kEvZcsEditFailed;
}

}  // namespace

RetEvent bkAendern(int16_t fzg_typ, uint16_t option, int16_t setzen) {
    char text[12];
    // Setting 877 passes "0877", clearing it passes "X877", and clearing 5 passes "X005"; the
    // longest text, "X65535", is well within the 12 bytes.
    std::snprintf(text, sizeof text, setzen ? "%04u" : "X%03u", unsigned(option));
    return Aendern(text, fzg_typ);
}

RetEvent bkAendernIhka(int16_t item) {
    if (item != 4 || getMenu() != 4) return kEvZcsEditFailed;
    return Aendern("X823", seriesIhkaTyp());
}

int tstFaElement(const char* art, const char* element) {
    const char* gesucht = element ? element : "";
    std::string gelesen;
    // The first call passes 1 to start the listing, later ones 0 to go on. An empty element ends
    // the loop just as a non-zero code does, so an empty or null search text is never found.
    for (int first = 1; coapiGetFaElement(art ? art : "", first, &gelesen) == 0 && !gelesen.empty();
         first = 0) {
        if (strcasecmp(gelesen.c_str(), gesucht) == 0) {
            convTrace(gesucht, " : ELEMENT FOUND", "\n", 0);
            return 1;
        }
    }
    convTrace(gesucht, " : ELEMENT NOT FOUND", "\n", 0);
    return 0;
}
