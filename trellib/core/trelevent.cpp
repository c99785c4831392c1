// Event mapping and temporary file names of the action library (see trelevent.h).
#include "trellib/core/trelevent.h"

#include <algorithm>
#include <initializer_list>

#include "trellib/core/trelconf.h"

namespace {

struct EventCodes {
    int code;
    std::initializer_list<int> events;
};

// Every event not listed maps to 8100.
const EventCodes kEventTable[] = {
    {0, {1724, 2000, 2004, 2015, 2017, 2018, 2020, 2033, 2046, 2047, 2048, 2049, 2060, 2061, 2067,
         2069, 2070, 2074, 2075, 2089, 2090, 2091, 2134, 2135, 2136, 2142, 2143, 2150, 2151, 2152,
         2175, 2178, 2179, 2187, 2193, 2194, 2195, 2220, 2221, 2222, 2223, 2224, 3040, 3041, 3042,
         3046, 3101, 3102, 3103, 3104, 3206, 3207, 3400, 3401, 3404, 3405, 3407}},
    {8101, {2034, 2055}},
    {8102, {2057}},
    {8103, {2031}},
    {8104, {2001, 2022, 2068}},
    {8107, {2007}},
    {8108, {3406}},
    {8110, {2073}},
    {8111, {2006}},
    {8112, {2008}},
    {8113, {3014}},
    {8118, {3203}},
    {8125, {2009, 2016}},
    {8126, {2058}},
    {8129, {2064}},
    {8130, {2065}},
    {8132, {3047}},
    {8139, {2094}},
    {8140, {2199}},
    {8141, {2198}},
    {8142, {2173}},
    {8143, {2186}},
};

constexpr int kUnlistedEvent = 8100;

bool IsShortVin(const std::string& text) {
    return text.size() == 7 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

int trelMapRetEvent(int event) {
    for (const EventCodes& row : kEventTable)
        if (std::find(row.events.begin(), row.events.end(), event) != row.events.end()) return row.code;
    return kUnlistedEvent;
}

std::string trelRetEventText(int event) {
    return "\n\tRetEvent = " + std::to_string(event);
}

int trelTmpFileNameFor(const char* pszTemplate, const std::string& shortFgNr, std::string* pszPath) {
    pszPath->clear();
    if (pszTemplate == nullptr || !IsShortVin(shortFgNr)) return 0;
    std::string name = pszTemplate;
    size_t pos = name.find("ZZ00000");
    if (pos != std::string::npos)
        name.replace(pos, 7, shortFgNr);
    else
        name += "." + shortFgNr;
    *pszPath = trelGetEcuReplacementTmpPath() + name;
    return 0;
}
