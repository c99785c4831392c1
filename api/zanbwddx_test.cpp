// Tests of the WDDX forms of the API records: the vehicle identity and every
// list. AddressSanitizer's leak check proves that a failed In conversion
// leaves nothing allocated.
#include "api/zanbwddx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/wddxerror.h"
#include "api/zanbconfig.h"
#include "api/zanbfree.h"
#include "wddx/wddxrender.h"

namespace {

using namespace wddxtest;

// Builds packet text, not a value, so callers still pass it to Parse. Br and FgNr are fixed at
// lengths the converter takes (3 and 17 characters); a refusal can therefore be blamed on the Gm,
// Sa or Vn the caller chose.
std::string ZcsCarData(const std::string& gm, const std::string& sa, const std::string& vn) {
    return Struct(Str("Br", "E46") + Str("FgNr", "WBAAL31029PZ12345") +
                  Var("Zcs", Struct(Str("Gm", gm) + Str("Sa", sa) + Str("Vn", vn))));
}

// The presence of a "Zcs" struct, with no "Fa", has to set the record's type as well as its three
// texts.
TEST(CarDataWddx2Zanb, ZcsVehicle) {
    WddxValuePtr car = Parse(ZcsCarData("GM123", "SA456", "VN789"));
    ASSERT_TRUE(car);
    ZANBCARDATA record{};
    WddxValuePtr result(WddxNewStruct());
    ASSERT_TRUE(carDataWddx2Zanb(&record, car.get(), result.get()));
    EXPECT_EQ(ZANB_CARDATA_ZCS, record.Type);
    EXPECT_STREQ("E46", record.Br);
    EXPECT_STREQ("WBAAL31029PZ12345", record.FgNr);
    EXPECT_STREQ("GM123", record.Ident.Zcs.Gm);
    EXPECT_STREQ("SA456", record.Ident.Zcs.Sa);
    EXPECT_STREQ("VN789", record.Ident.Zcs.Vn);
    // Success writes no "Return" into the result struct; the converter reports through it just
    // when it refuses.
    EXPECT_EQ(nullptr, WddxGetStructVar(result.get(), "Return"));
}

TEST(CarDataWddx2Zanb, OrderVehicleTakesTheLongestOrder) {
    // 2048 characters is the longest order taken. RefusedValues holds the other side of the limit,
    // where 2049 is refused and not cut.
    std::string fa(2048, 'F');
    WddxValuePtr car = Parse(Struct(Str("Br", "E65") + Str("FgNr", "") + Str("Fa", fa)));
    ZANBCARDATA record{};
    ASSERT_TRUE(carDataWddx2Zanb(&record, car.get(), nullptr));
    EXPECT_EQ(ZANB_CARDATA_FA, record.Type);
    EXPECT_EQ(fa, record.Ident.Fa.FaStream);
    // An empty FgNr is accepted as long as the member is there; a missing or non-text member is
    // what gets refused.
    EXPECT_STREQ("", record.FgNr);
}

// Each row breaks one rule of the car data: a missing member, a wrong type, or a text one
// character over its limit. They share the code 15006, so the "what" text is needed to tell which
// row failed.
TEST(CarDataWddx2Zanb, RefusedValues) {
    const std::string br = Str("Br", "E46"), fgnr = Str("FgNr", "WBA");
    struct Case {
        const char* what;
        std::string data;
        int code;
    } cases[] = {
        {"Zcs lacks Vn", Struct(br + fgnr + Var("Zcs", Struct(Str("Gm", "G") + Str("Sa", "S")))), 15006},
        {"Fa is a number", Struct(br + fgnr + Num("Fa", 7) + Var("Zcs", Struct(Str("Gm", "G")))), 15006},
        {"Zcs not a struct", Struct(br + fgnr + Str("Zcs", "x")), 15006},
        {"neither Fa nor Zcs", Struct(br + fgnr), 15006},
        {"Br missing", Struct(fgnr + Str("Fa", "x")), 15006},
        {"FgNr a number", Struct(br + Num("FgNr", 1) + Str("Fa", "x")), 15006},
        {"car data a string", "<string>E46</string>", 15006},
        {"Br of four characters", Struct(Str("Br", "E46X") + fgnr + Str("Fa", "x")), 15006},
        {"FgNr of 21 characters", Struct(br + Str("FgNr", std::string(21, 'W')) + Str("Fa", "x")), 15006},
        {"Fa of 2049 characters", Struct(br + fgnr + Str("Fa", std::string(2049, 'F'))), 15006},
        {"Gm of 12 characters", ZcsCarData(std::string(12, 'G'), "S", "V"), 15006},
        {"Sa of 20 characters", ZcsCarData("G", std::string(20, 'S'), "V"), 15006},
        {"Vn of 14 characters", ZcsCarData("G", "S", std::string(14, 'V')), 15006},
    };
    for (const Case& c : cases) {
        WddxValuePtr car = Parse(c.data);
        // Stops the test if the row itself does not parse; otherwise a typing slip in the packet
        // text could pass for a refusal by the converter.
        ASSERT_TRUE(car) << c.what;
        // The record and the result are new for each row, so nothing left by an earlier row can
        // satisfy the checks.
        ZANBCARDATA record{};
        WddxValuePtr result(WddxNewStruct());
        EXPECT_FALSE(carDataWddx2Zanb(&record, car.get(), result.get())) << c.what;
        // Comparing the whole rendered struct pins the order of the two members and shows that
        // nothing else was added to the result.
        EXPECT_EQ("{Return:" + std::to_string(c.code) + ",ErrorText:'" + wddxErrorText(c.code) + "'}",
                  Render(result.get()))
            << c.what;
    }
    // A failure keeps what was taken before it: a numeric "Fa" still marks an
    // order vehicle, and the texts read before it stay.
    {
        WddxValuePtr car = Parse(Struct(br + fgnr + Num("Fa", 7)));
        ZANBCARDATA record{};
        // A null result is allowed on failure too: the conversion still returns false and simply
        // has nowhere to put the code.
        EXPECT_FALSE(carDataWddx2Zanb(&record, car.get(), nullptr));
        EXPECT_EQ(ZANB_CARDATA_FA, record.Type);
        EXPECT_STREQ("E46", record.Br);
        EXPECT_STREQ("WBA", record.FgNr);
    }
    // The field limits themselves are accepted.
    WddxValuePtr car = Parse(ZcsCarData(std::string(11, 'G'), std::string(19, 'S'), std::string(13, 'V')));
    // The lengths 11, 19 and 13 are each one below the lengths 12, 20 and 14 that the table above
    // expects to be refused.
    ZANBCARDATA record{};
    EXPECT_TRUE(carDataWddx2Zanb(&record, car.get(), nullptr));
}

// Separates the two kinds of missing argument: absent input is answered with 15008 and a text
// naming the parameter, while a null output record is the internal error 15999.
TEST(CarDataWddx2Zanb, MissingArguments) {
    WddxValuePtr car = Parse(ZcsCarData("G", "S", "V"));
    WddxValuePtr result(WddxNewStruct());
    ZANBCARDATA record{};
    EXPECT_FALSE(carDataWddx2Zanb(&record, nullptr, result.get()));
    EXPECT_EQ("{Return:15008,ErrorText:'missing WDDX-encoded 'ZANBCARDATA'-parameter'}",
              Render(result.get()));
    // The result struct still holds the 15008 answer here. The expected text shows one Return and
    // one ErrorText, so a later answer must overwrite the earlier one and not add to it.
    EXPECT_FALSE(carDataWddx2Zanb(nullptr, car.get(), result.get()));
    EXPECT_EQ("{Return:15999,ErrorText:'internal WDDX decoding error'}", Render(result.get()));
}

// Writes each identity form into the same target, reads the first one back, then checks that bad
// arguments are refused without touching the target.
TEST(CarDataZanb2Wddx, BothFormsRoundTrip) {
    ZANBCARDATA zcs{};
    zanbCopyField(zcs.Br, "E46");
    zanbCopyField(zcs.FgNr, "WBA");
    zcs.Type = ZANB_CARDATA_ZCS;
    zanbCopyField(zcs.Ident.Zcs.Gm, "G1");
    zanbCopyField(zcs.Ident.Zcs.Sa, "S1");
    zanbCopyField(zcs.Ident.Zcs.Vn, "V1");
    // Fills the order text although Type says ZCS. It must not appear in the output, which shows
    // that Type alone picks the form written; the Zcs texts set before it must also survive, so
    // the two forms cannot share storage.
    zanbCopyField(zcs.Ident.Fa.FaStream, "not written");
    WddxValuePtr target(WddxNewStruct());
    // A member that is already in the target has to stay, because CarData is added beside the
    // others.
    WddxSetStructVar(target.get(), "Return", WddxNewInt(0));
    ASSERT_TRUE(carDataZanb2Wddx(target.get(), &zcs));
    EXPECT_EQ("{Return:0,CarData:{Br:'E46',FgNr:'WBA',Zcs:{Gm:'G1',Sa:'S1',Vn:'V1'}}}", Render(target.get()));
    ZANBCARDATA back{};
    // WddxGetStructVar hands out a pointer into target's tree, so this read has to come before the
    // next write replaces CarData.
    ASSERT_TRUE(carDataWddx2Zanb(&back, WddxGetStructVar(target.get(), "CarData"), nullptr));
    EXPECT_STREQ("V1", back.Ident.Zcs.Vn);

    ZANBCARDATA fa{};
    zanbCopyField(fa.Br, "E65");
    fa.Type = ZANB_CARDATA_FA;
    zanbCopyField(fa.Ident.Fa.FaStream, "#0904*E65#&AB$123");
    // The target already has a CarData member. The new one takes its place, with "Fa" instead of
    // "Zcs", and the unset FgNr is written as an empty text.
    ASSERT_TRUE(carDataZanb2Wddx(target.get(), &fa));
    EXPECT_EQ("{Return:0,CarData:{Br:'E65',FgNr:'',Fa:'#0904*E65#&AB$123'}}", Render(target.get()));

    EXPECT_FALSE(carDataZanb2Wddx(nullptr, &fa));
    EXPECT_FALSE(carDataZanb2Wddx(target.get(), nullptr));
    // A target that is not a struct cannot take a member; the call fails and the string keeps its
    // value.
    WddxValuePtr not_a_struct(WddxNewString("x"));
    EXPECT_FALSE(carDataZanb2Wddx(not_a_struct.get(), &fa));
    EXPECT_EQ("'x'", Render(not_a_struct.get()));
}

// ---- Lists ------------------------------------------------------------------

std::string Arr(const std::vector<std::string>& items) {
    // The length attribute is derived from the number of items, so the two agree. Arr({Number(1)})
    // gives "<array length='1'><number>1</number></array>", and Arr({}) gives an array of length
    // 0.
    std::string s = "<array length='" + std::to_string(items.size()) + "'>";
    for (const std::string& item : items)
        s += item;
    return s + "</array>";
}
// An unnamed number for use as an array element, where Num makes a named struct member. The chunk
// test passes 4294967295 through it, which needs a long wider than 32 bits.
std::string Number(long n) {
    return "<number>" + std::to_string(n) + "</number>";
}
// The rendered form of a refusal. The text is taken from wddxErrorText, so a comparison with it
// pins the code and the layout but not the wording; a few tests spell the text out for that
// reason.
std::string Answer(int code) {
    return "{Return:" + std::to_string(code) + ",ErrorText:'" + wddxErrorText(code) + "'}";
}
// One element of the flat list form, with the code word and its value side by side. The grouped
// form nests the values in a "PswList" array instead.
std::string FswPsw(const std::string& fsw, const std::string& psw) {
    return Struct(Str("Fsw", fsw) + Str("Psw", psw));
}

// A zeroed list entry, so that "next" and the text pointers start as null and a test sets just
// what it needs. It comes from calloc because entries are given back through std::free or the
// API's release functions, not delete. This suits plain data types only, as no constructor runs.
template <typename T>
T* New() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Writes the value as a packet and reads it back, as a peer would.
WddxValuePtr ThroughPacket(const WddxValue* value) {
    // The check is an EXPECT because a gtest ASSERT returns without a value and cannot be used in
    // a function that returns one. The tree handed back is separate from the one passed in.
    std::string packet;
    EXPECT_TRUE(WddxSerializePacket(value, nullptr, &packet));
    return WddxValuePtr(WddxParsePacket(packet));
}

// Every In converter over one array; releases what it built.
struct InConverter {
    // Looked up by MalformedElementsLeaveNothingBehind, so it must match the name in that test's
    // table exactly; it also labels failures.
    const char* name;
    // Returns the converter's own answer and sets *built if it left anything in the output. The
    // result is released before the call returns, so a test sees whether something was built but
    // not its content.
    std::function<bool(WddxValue* array, WddxValue* result, bool* built)> run;
};

// Adapts a converter and the matching release function to the common signature of InConverter. It
// fits the lists that are handled through a T**; the others in the table have a lambda of their
// own.
template <typename T>
std::function<bool(WddxValue*, WddxValue*, bool*)> ListRun(bool (*convert)(T**, const WddxValue*, WddxValue*),
                                                           void (*release)(T**)) {
    return [convert, release](WddxValue* array, WddxValue* result, bool* built) {
        // Starts from a non-null address that is no real list. A converter that returns without
        // storing to the list is then seen as having built something, where a null start would
        // hide it.
        T* list = reinterpret_cast<T*>(1);
        bool ok = convert(&list, array, result);
        *built = list != nullptr;
        // Runs after failures and empty arrays as well, so the release function has to accept a
        // null list.
        release(&list);
        return ok;
    };
}

// The table that the general list tests run through. A new list converter added here gets the
// checks for empty, non-array and null input at once. SystemTimeWddx2Zanb, byteArrayWddx2Zanb and
// ConfigListWddx2Zanb take other arguments and are tested separately.
std::vector<InConverter> InConverters() {
    return {
        {"diagSgListWddx2Zanb", ListRun<DiagSgList>(diagSgListWddx2Zanb, freeDiagSgEntries)},
        {"diagSgListWddx2ZanbExt",
         [](WddxValue* a, WddxValue* r, bool* built) {
             DiagSgListExt* list = reinterpret_cast<DiagSgListExt*>(1);
             bool ok = diagSgListWddx2ZanbExt(&list, a, r);
             *built = list != nullptr;
             // This release function takes the list itself and not its address, so the wrapper
             // tests for null first.
             if (list) zanbFreeDiagSgListExt(list);
             return ok;
         }},
        {"fswPswListWddx2Zanb", ListRun<FswPswList>(fswPswListWddx2Zanb, freeFswPswEntries)},
        {"fswMultPswListWddx2Zanb", ListRun<FswPswList>(fswMultPswListWddx2Zanb, freeFswPswEntries)},
        {"NettoDataWddx2Zanb",
         [](WddxValue* a, WddxValue* r, bool* built) {
             NettoDataChunk* chunks = reinterpret_cast<NettoDataChunk*>(1);
             // Both outputs start with values that a proper refusal or an empty array must clear.
             // A null chunk pointer with a count left at -1 still counts as built.
             int count = -1;
             bool ok = NettoDataWddx2Zanb(&chunks, &count, a, r);
             *built = chunks != nullptr || count != 0;
             // The chunks are one array without an end marker, so the release needs the count that
             // the converter reported.
             freeNettoDataChunks(chunks, count);
             return ok;
         }},
        {"JobListWddx2Zanb", ListRun<JobList>(JobListWddx2Zanb, freeJobEntries)},
        {"jobParamListWddx2Zanb", ListRun<JobParamList>(jobParamListWddx2Zanb, freeJobParamEntries)},
        {"aswListWddx2Zanb", ListRun<AswList>(aswListWddx2Zanb, freeAswEntries)},
        {"SgReplacementListWddx2Zanb",
         ListRun<SgReplacementList>(SgReplacementListWddx2Zanb, freeSgReplacementEntries)},
        {"plosaDataListWddx2Zanb", ListRun<PlosaDataList>(plosaDataListWddx2Zanb, freePlosaDataEntries)},
        {"sgCIListWddx2Zanb", ListRun<SgCIList>(sgCIListWddx2Zanb, freeSgCIEntries)},
        {"fswPswListsWddx2Zanb", ListRun<FswPswLists>(fswPswListsWddx2Zanb, freeFswPswListsEntries)},
        {"SgbdListWddx2Zanb",
         [](WddxValue* a, WddxValue* r, bool* built) {
             char** list = reinterpret_cast<char**>(1);
             bool ok = SgbdListWddx2Zanb(&list, a, r);
             *built = list != nullptr;
             // The converter returns no count, so the number of strings is taken from the input
             // array. The same call is made after a refusal, when the list is null but the length
             // may not be 0.
             freeSgbdArray(&list, WddxGetArrayLength(a));
             return ok;
         }},
    };
}

// Three inputs per converter: an empty array succeeds with a null list, a text is refused with
// 15005, and a null array with 15007.
TEST(ListWddx2Zanb, EveryConverterTakesZeroItemsAndRefusesNonArrays) {
    for (const InConverter& c : InConverters()) {
        WddxValuePtr empty = Parse(Arr({}));
        WddxValuePtr result(WddxNewStruct());
        // Set to true so that the check below depends on run() having written it.
        bool built = true;
        EXPECT_TRUE(c.run(empty.get(), result.get(), &built)) << c.name;
        EXPECT_FALSE(built) << c.name;
        // An accepted array leaves the result struct as it was, without even a Return of 0.
        EXPECT_EQ("{}", Render(result.get())) << c.name;

        WddxValuePtr text = Parse("<string>x</string>");
        EXPECT_FALSE(c.run(text.get(), result.get(), &built)) << c.name;
        EXPECT_FALSE(built) << c.name;
        EXPECT_EQ(Answer(15005), Render(result.get())) << c.name;

        // The release inside run() still happens here, so a list converter has to clear its output
        // before it refuses the null array; otherwise the placeholder address would be released.
        EXPECT_FALSE(c.run(nullptr, result.get(), &built)) << c.name;
        EXPECT_EQ(Answer(15007), Render(result.get())) << c.name;
    }
}

// The array is valid and empty, so no element can cause the refusal and 15999 has to come from the
// null output address.
TEST(ListWddx2Zanb, EveryConverterRefusesANullListAddress) {
    WddxValuePtr array = Parse(Arr({}));
    WddxValuePtr result(WddxNewStruct());
    const std::vector<std::function<bool()>> calls = {
        [&] { return diagSgListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return diagSgListWddx2ZanbExt(nullptr, array.get(), result.get()); },
        [&] { return fswPswListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return fswMultPswListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return NettoDataWddx2Zanb(nullptr, nullptr, array.get(), result.get()); },
        [&] { return JobListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return jobParamListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return aswListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return SgReplacementListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return plosaDataListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return sgCIListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return fswPswListsWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return SgbdListWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return SystemTimeWddx2Zanb(nullptr, array.get(), result.get()); },
        [&] { return ConfigListWddx2Zanb(array.get(), nullptr, result.get()); },
    };
    for (size_t i = 0; i < calls.size(); i++) {
        // Sets Return back to 0 before each call. Without this the 15999 from the previous call
        // would still be there and would satisfy the check for a converter that wrote nothing.
        WddxSetStructVar(result.get(), "Return", WddxNewInt(0));
        EXPECT_FALSE(calls[i]()) << i;
        EXPECT_EQ(Answer(15999), Render(result.get())) << i;
    }
}

// Malformed elements: each ends the conversion with its code and nothing kept.
TEST(ListWddx2Zanb, MalformedElementsLeaveNothingBehind) {
    // A complete element to put in front of a broken one: an entry has then been built by the time
    // the conversion fails, and it must be released.
    const std::string good_sg =
        Struct(Str("SgIdent", "DME") + Str("GroupName", "D_MOTOR") + Str("HwSNr", "1") + Str("ZbNr", "2") +
               Num("DiagAdress", 18) + Num("State", 0));
    // The address and the item list are passed as packet text and not as numbers, so that a row
    // can give them the wrong type, such as a string address or a text in place of the list.
    auto chunk = [](const std::string& address, long item_len, long msb, const std::string& items) {
        return Struct(Var("Address", address) + Num("ItemLen", item_len) + Num("MsbFirst", msb) +
                      Num("AdrMode", 0) + Var("DataList", items));
    };
    const std::string item = Struct(Num("NettoDataItem", 7));
    // Many rows put a good element first, so the failure comes after memory was taken. Lists
    // inside an element count too: in the last fswPswLists row the inner list is valid and the
    // text "Mode" then fails. The row without a "FswPswList" expects 15007, the code for a null
    // array, where the others expect 15005. A grouped PSW without "State" is refused although the
    // state is not kept.
    struct Case {
        const char* converter;
        std::string array;
        int code;
    } cases[] = {
        {"fswPswListWddx2Zanb", Arr({FswPsw("F1", "P1"), Struct(Str("Fsw", "F2"))}), 15005},
        {"fswPswListWddx2Zanb", Arr({FswPsw("F1", "P1"), Struct(Str("Fsw", "F2") + Num("Psw", 3))}), 15005},
        {"diagSgListWddx2Zanb", Arr({good_sg, Struct(Str("SgIdent", "X"))}), 15005},
        {"diagSgListWddx2Zanb", Arr({good_sg, "<string>not a struct</string>"}), 15005},
        {"sgCIListWddx2Zanb", Arr({Struct(Str("Sg", std::string(22, 'S')) + Str("CI", "01"))}), 15005},
        {"sgCIListWddx2Zanb", Arr({Struct(Str("Sg", "DME") + Str("CI", "0123"))}), 15005},
        {"NettoDataWddx2Zanb", Arr({chunk(Number(4096), 1, 0, Arr({item})), chunk(Number(8), 3, 0, Arr({}))}),
         15005},
        {"NettoDataWddx2Zanb", Arr({chunk(Number(8), 2, 2, Arr({item}))}), 15005},
        {"NettoDataWddx2Zanb", Arr({chunk(Number(-1), 1, 0, Arr({item}))}), 15005},
        {"NettoDataWddx2Zanb", Arr({chunk("<string>8</string>", 1, 0, Arr({item}))}), 15005},
        {"NettoDataWddx2Zanb", Arr({chunk(Number(8), 1, 0, Arr({item, Struct(Str("NettoDataItem", "7"))}))}),
         15005},
        {"NettoDataWddx2Zanb", Arr({chunk(Number(8), 1, 0, "<string>no list</string>")}), 15005},
        {"JobListWddx2Zanb", Arr({Struct(Str("JobID", "1") + Str("JobName", "J"))}), 15005},
        {"fswMultPswListWddx2Zanb",
         Arr({Struct(Str("Fsw", "F") + Var("PswList", Arr({Struct(Str("Psw", "P") + Num("State", 1)),
                                                           Struct(Str("Psw", "Q"))})))}),
         15005},
        {"fswMultPswListWddx2Zanb", Arr({Struct(Str("Fsw", "F"))}), 15005},
        {"fswPswListsWddx2Zanb", Arr({Struct(Str("Key", "K") + Num("Mode", 1))}), 15007},
        {"fswPswListsWddx2Zanb",
         Arr({Struct(Var("FswPswList", Arr({FswPsw("F", "P")})) + Str("Key", "K") + Str("Mode", "1"))}),
         15005},
        {"SgbdListWddx2Zanb", Arr({"<string>a.prg</string>", Number(2)}), 15005},
        {"diagSgListWddx2ZanbExt", Arr({Struct(Str("GroupName", "G")), Struct(Num("GroupName", 1))}), 15005},
    };
    // Held in a variable for the whole loop because conv points into it.
    const std::vector<InConverter> converters = InConverters();
    for (const Case& c : cases) {
        const InConverter* conv = nullptr;
        for (const InConverter& k : converters)
            if (std::string(k.name) == c.converter) conv = &k;
        // A misspelled converter name in the table stops the test here instead of calling through
        // a null pointer.
        ASSERT_NE(nullptr, conv) << c.converter;
        WddxValuePtr array = Parse(c.array);
        ASSERT_TRUE(array) << c.array;
        WddxValuePtr result(WddxNewStruct());
        bool built = true;
        EXPECT_FALSE(conv->run(array.get(), result.get(), &built)) << c.converter << " " << c.array;
        EXPECT_FALSE(built) << c.converter;
        EXPECT_EQ(Answer(c.code), Render(result.get())) << c.converter << " " << c.array;
    }
}

TEST(ListWddx2Zanb, MissingPswAnswersCorruptParameterSet) {
    WddxValuePtr array = Parse(Arr({FswPsw("F1", "P1"), Struct(Str("Fsw", "F2"))}));
    WddxValuePtr result(WddxNewStruct());
    FswPswList* list = New<FswPswList>();  // whatever the caller held is not freed, only replaced
    // Keeps the caller's entry reachable. The converter sets list to null without freeing what it
    // pointed to, so a caller that passes a pointer to a live list must hold on to it; the free at
    // the end would be a double free if the converter released it.
    FswPswList* held = list;
    EXPECT_FALSE(fswPswListWddx2Zanb(&list, array.get(), result.get()));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ("{Return:15005,ErrorText:'corrupt WDDX-parameter set'}", Render(result.get()));
    std::free(held);
}

// The lists differ in how they treat long texts: code words and job names are shortened silently,
// while Sg and CI are refused once they pass 21 and 3 characters.
TEST(ListWddx2Zanb, TextsAreCutOrRefusedAtTheirLimits) {
    // Grouped FSW/PSW: both words cut to 25, the state read but not kept.
    WddxValuePtr grouped =
        Parse(Arr({Struct(Str("Fsw", std::string(30, 'F')) +
                          Var("PswList", Arr({Struct(Str("Psw", std::string(26, 'P')) + Num("State", 9)),
                                              Struct(Str("Psw", "Q") + Num("State", 0))})))}));
    FswPswList* words = nullptr;
    ASSERT_TRUE(fswMultPswListWddx2Zanb(&words, grouped.get(), nullptr));
    // One element with two PSWs becomes two flat entries, each with its own copy of the Fsw. The
    // exact length is asserted first because the lines below follow next without checks.
    ASSERT_TRUE(words && words->next && !words->next->next);
    EXPECT_EQ(std::string(25, 'F'), words->Fsw);
    EXPECT_EQ(std::string(25, 'P'), words->Psw);
    EXPECT_EQ(std::string(25, 'F'), words->next->Fsw);
    EXPECT_STREQ("Q", words->next->Psw);
    freeFswPswEntries(&words);

    // Job names cut to 64.
    WddxValuePtr jobs = Parse(Arr({Struct(Num("JobID", 3) + Str("JobName", std::string(70, 'J')))}));
    JobList* job = nullptr;
    ASSERT_TRUE(JobListWddx2Zanb(&job, jobs.get(), nullptr));
    // The job number must be a number in the packet; the table of malformed elements has it as a
    // text and expects a refusal.
    EXPECT_EQ(3, job->JobID);
    EXPECT_EQ(std::string(64, 'J'), job->JobName);
    freeJobEntries(&job);

    // SG/CI at their limits are taken.
    WddxValuePtr ci = Parse(Arr({Struct(Str("Sg", std::string(21, 'S')) + Str("CI", "123"))}));
    SgCIList* sgci = nullptr;
    ASSERT_TRUE(sgCIListWddx2Zanb(&sgci, ci.get(), nullptr));
    EXPECT_EQ(std::string(21, 'S'), sgci->Sg);
    EXPECT_STREQ("123", sgci->CI);
    freeSgCIEntries(&sgci);
}

// In this form both members are optional texts: blanks and tabs are removed at either end, a
// missing or numeric DiagAdress becomes an empty text, and a GroupName of nothing but blanks is
// accepted as empty.
TEST(ListWddx2Zanb, ExtendedListTrimsAndBoundsItsTexts) {
    WddxValuePtr array = Parse(Arr({Struct(Str("GroupName", "  D_MOTOR \t") + Str("DiagAdress", " 12 ")),
                                    Struct(Str("GroupName", std::string(1030, 'G')) + Num("DiagAdress", 7)),
                                    Struct(Str("GroupName", "   "))}));
    DiagSgListExt* list = nullptr;
    ASSERT_TRUE(diagSgListWddx2ZanbExt(&list, array.get(), nullptr));
    ASSERT_TRUE(list && list->next && list->next->next);
    EXPECT_STREQ("D_MOTOR", list->GroupName);
    EXPECT_STREQ("12", list->DiagAdress);
    // 1030 characters arrive whole, so this is a true limit and not a cut; 1031 is refused below.
    EXPECT_EQ(std::string(1030, 'G'), list->next->GroupName);
    EXPECT_STREQ("", list->next->DiagAdress);  // a number is ignored
    EXPECT_STREQ("", list->next->next->GroupName);
    EXPECT_STREQ("", list->SgIdent);
    // The texts were trimmed inside the tree.
    const char* group = nullptr;
    // The converter changes its input, although it takes it as const. Code that reads the array
    // again afterwards gets "D_MOTOR" and not "  D_MOTOR \t".
    WddxGetString(&group, WddxGetStructVar(WddxGetArrayItem(array.get(), 0), "GroupName"));
    EXPECT_STREQ("D_MOTOR", group);
    EXPECT_EQ(0, zanbFreeDiagSgListExt(list));

    // One character more than a buffer takes is refused, in either text.
    for (const std::string& element :
         {Struct(Str("GroupName", std::string(1031, 'G'))),
          Struct(Str("GroupName", "G") + Str("DiagAdress", std::string(1031, '1')))}) {
        // The good element in front makes the converter build an entry before it meets the long
        // text, so the refusal also has to release that entry.
        WddxValuePtr too_long = Parse(Arr({Struct(Str("GroupName", "ok")), element}));
        WddxValuePtr result(WddxNewStruct());
        // The list freed above left a stale address here. Clearing it lets the next check show
        // that the refusal stored nothing.
        list = nullptr;
        EXPECT_FALSE(diagSgListWddx2ZanbExt(&list, too_long.get(), result.get()));
        EXPECT_EQ(nullptr, list);
        EXPECT_EQ(Answer(15005), Render(result.get()));
    }
}

// ItemLen picks the field that takes the value, ByteValue for 1 and WordValue for 2, and the other
// field stays 0. Higher bits are dropped, not refused.
TEST(NettoDataWddx2Zanb, ReadsChunksAndTheirItems) {
    auto chunk = [](const std::string& address, long item_len, const std::vector<long>& values) {
        std::vector<std::string> items;
        for (long v : values)
            items.push_back(Struct(Num("NettoDataItem", v)));
        return Struct(Var("Address", address) + Num("ItemLen", item_len) + Num("MsbFirst", 1) +
                      Num("AdrMode", 0) + Var("DataList", Arr(items)));
    };
    // 4294967295 is the largest unsigned 32-bit address. The values 0x1FF and 0x12345 are each too
    // wide for their item length, to show the cut.
    WddxValuePtr array =
        Parse(Arr({chunk(Number(4294967295L), 1, {0x1FF, 2}), chunk(Number(16), 2, {0x12345})}));
    NettoDataChunk* chunks = nullptr;
    int count = 0;
    ASSERT_TRUE(NettoDataWddx2Zanb(&chunks, &count, array.get(), nullptr));
    ASSERT_EQ(2, count);
    EXPECT_EQ(4294967295u, chunks[0].Address);
    EXPECT_EQ(1, chunks[0].ItemLen);
    EXPECT_EQ(1, chunks[0].MsbFirst);
    // 0x1FF is 511; its low eight bits give 0xFF. In the second chunk 0x12345 loses its top digit
    // in the same way and leaves 0x2345.
    EXPECT_EQ(0xFF, chunks[0].DataList->ByteValue);
    EXPECT_EQ(0, chunks[0].DataList->WordValue);
    EXPECT_EQ(2, chunks[0].DataList->next->ByteValue);
    EXPECT_EQ(16u, chunks[1].Address);
    EXPECT_EQ(0x2345, chunks[1].DataList->WordValue);
    EXPECT_EQ(0, chunks[1].DataList->ByteValue);

    // ItemLen 3: nothing kept, count 0.
    WddxValuePtr bad = Parse(Arr({chunk(Number(16), 3, {1})}));
    WddxValuePtr result(WddxNewStruct());
    NettoDataChunk* none = nullptr;
    // Starts at 5 so that the check for 0 proves the count was written by the refusal.
    int none_count = 5;
    EXPECT_FALSE(NettoDataWddx2Zanb(&none, &none_count, bad.get(), result.get()));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(0, none_count);
    EXPECT_EQ(Answer(15005), Render(result.get()));
    // The count has to go with the chunks, as in the lists the converter made: the array carries
    // no end marker.
    EXPECT_EQ(0, zanbfreeNettoDataList(chunks, count));
}

// The two refusals leave different contents. A wrong number of elements is found before anything
// is written, whereas a bad element overwrites all five bytes with 255.
TEST(SystemTimeWddx2Zanb, FiveBytesOrAllFF) {
    uint8_t time[5] = {9, 9, 9, 9, 9};
    WddxValuePtr good = Parse(Arr({Number(1), Number(2), Number(3), Number(4), Number(255)}));
    ASSERT_TRUE(SystemTimeWddx2Zanb(time, good.get(), nullptr));
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 255}), std::vector<uint8_t>(time, time + 5));

    WddxValuePtr result(WddxNewStruct());
    WddxValuePtr four = Parse(Arr({Number(1), Number(2), Number(3), Number(4)}));
    EXPECT_FALSE(SystemTimeWddx2Zanb(time, four.get(), result.get()));
    // Four elements: the array still holds the values from the successful call.
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 255}), std::vector<uint8_t>(time, time + 5));
    EXPECT_EQ(Answer(15005), Render(result.get()));

    WddxValuePtr big = Parse(Arr({Number(1), Number(2), Number(300), Number(4), Number(5)}));
    // 300 does not fit a byte. The first two elements were fine, yet their places end as 255 as
    // well. Since 255 is also a valid element, a caller must go by the return value and not by the
    // bytes.
    EXPECT_FALSE(SystemTimeWddx2Zanb(time, big.get(), result.get()));
    EXPECT_EQ(std::vector<uint8_t>(5, 255), std::vector<uint8_t>(time, time + 5));
    EXPECT_EQ(Answer(15005), Render(result.get()));
}

// Takes the parent struct and a member name, not the array itself. Unlike the system time, a
// number over 255 is not refused: 0x1FE is stored as 0xFE.
TEST(ByteArrayWddx2Zanb, LowBitsOfEachNumber) {
    WddxValuePtr parent = Parse(Struct(Var("Data", Arr({Number(1), Number(0x1FE)})) + Str("Text", "x") +
                                       Var("Bad", Arr({Number(1), "<string>2</string>"}))));
    int count = -1;
    uint8_t* bytes = nullptr;
    ASSERT_TRUE(byteArrayWddx2Zanb(parent.get(), "Data", &count, &bytes, nullptr));
    ASSERT_EQ(2, count);
    EXPECT_EQ(1, bytes[0]);
    EXPECT_EQ(0xFE, bytes[1]);
    // The buffer belongs to the caller and is given back with std::free.
    std::free(bytes);

    WddxValuePtr result(WddxNewStruct());
    // A member of the wrong type, an array with a text in it and an absent member are all answered
    // with 15005. The pointer still holds the freed address on the first pass, so the converter
    // must replace it without releasing it.
    for (const char* member : {"Text", "Bad", "Missing"}) {
        EXPECT_FALSE(byteArrayWddx2Zanb(parent.get(), member, &count, &bytes, result.get())) << member;
        EXPECT_EQ(0, count);
        EXPECT_EQ(nullptr, bytes);
        EXPECT_EQ(Answer(15005), Render(result.get()));
    }
    // A null name is treated as a missing parameter (15007), while a null output address is the
    // internal error (15999).
    EXPECT_FALSE(byteArrayWddx2Zanb(parent.get(), nullptr, &count, &bytes, result.get()));
    EXPECT_EQ(Answer(15007), Render(result.get()));
    EXPECT_FALSE(byteArrayWddx2Zanb(parent.get(), "Data", nullptr, &bytes, result.get()));
    EXPECT_EQ(Answer(15999), Render(result.get()));
}

// Unlike the lists, settings go straight into the caller's ConfigList and are not taken back. A
// and B are set, A is replaced by "3", the element for C has no "Setting" and ends the conversion,
// and D is not reached.
TEST(ConfigListWddx2Zanb, KeepsSettingsSetBeforeAFailure) {
    auto setting = [](const std::string& id, const std::string& value) {
        return Struct(Str("Element", id) + Str("Setting", value));
    };
    WddxValuePtr array = Parse(Arr({setting("A", "1"), setting("B", "2"), setting("A", "3"),
                                    Struct(Str("Element", "C")), setting("D", "4")}));
    ConfigList list{};
    WddxValuePtr result(WddxNewStruct());
    EXPECT_FALSE(ConfigListWddx2Zanb(array.get(), &list, result.get()));
    EXPECT_EQ(Answer(15005), Render(result.get()));
    std::string value;
    EXPECT_EQ(0, zanbGetStringConfiguration(&list, "A", &value, "-"));
    EXPECT_EQ("3", value);
    // The getter returns 0 for an unknown element too and supplies the default, so "-" is what
    // shows that D was not set.
    EXPECT_EQ(0, zanbGetStringConfiguration(&list, "D", &value, "-"));
    EXPECT_EQ("-", value);
    // The list has to be released even though the conversion failed, because it kept the earlier
    // settings.
    EXPECT_EQ(0, zanbFreeConfiguration(&list));
}

// ---- Out converters and round trips ------------------------------------------------

TEST(ListZanb2Wddx, GroupsRunsOfTheSameFsw) {
    // A comes back after B on purpose: grouping joins neighbours only, so the last pair must open
    // a second A group and not join the first. That keeps the order of the flat list.
    const char* pairs[][2] = {{"A", "1"}, {"A", "2"}, {"B", "3"}, {"A", "4"}};
    FswPswList* list = nullptr;
    // Points at the pointer that the next entry goes into, first the head and then each "next", so
    // entries are appended in order and the first needs no special case.
    FswPswList** link = &list;
    for (auto& p : pairs) {
        *link = New<FswPswList>();
        (*link)->Fsw = strdup(p[0]);
        (*link)->Psw = strdup(p[1]);
        link = &(*link)->next;
    }
    WddxValuePtr target(WddxNewStruct());
    // The flat entries carry no state, so each PSW in the grouped form is written with State 0.
    ASSERT_TRUE(fswMultPswListZanb2Wddx(target.get(), list));
    EXPECT_EQ(
        "{FswPswList:[{Fsw:'A',PswList:[{Psw:'1',State:0},{Psw:'2',State:0}]},"
        "{Fsw:'B',PswList:[{Psw:'3',State:0}]},{Fsw:'A',PswList:[{Psw:'4',State:0}]}]}",
        Render(target.get()));
    // Back through a packet: one flat entry per PSW, in order.
    WddxValuePtr back = ThroughPacket(target.get());
    FswPswList* read = nullptr;
    ASSERT_TRUE(fswMultPswListWddx2Zanb(&read, WddxGetStructVar(back.get(), "FswPswList"), nullptr));
    std::string flat;
    for (const FswPswList* e = read; e; e = e->next)
        flat += std::string(e->Fsw) + e->Psw + " ";
    EXPECT_EQ("A1 A2 B3 A4 ", flat);
    freeFswPswEntries(&read);

    // The flat form round trips too.
    WddxValuePtr plain(WddxNewStruct());
    ASSERT_TRUE(fswPswListZanb2Wddx(plain.get(), list));
    WddxValuePtr plain_back = ThroughPacket(plain.get());
    // read is reused for a second list; the converter overwrites it, so the first list had to be
    // released before this.
    ASSERT_TRUE(fswPswListWddx2Zanb(&read, WddxGetStructVar(plain_back.get(), "FswPswList"), nullptr));
    flat.clear();
    for (const FswPswList* e = read; e; e = e->next)
        flat += std::string(e->Fsw) + e->Psw + " ";
    EXPECT_EQ("A1 A2 B3 A4 ", flat);
    freeFswPswEntries(&read);
    // The writers only read the list, so it is still whole after both and is released once here.
    EXPECT_EQ(0, zanbFreeFswPswList(list));
}

// A null list means different things: for the CABD list it is an empty array, for the others here
// it is a refusal that adds no member. Settings that exist but are empty are written as null.
TEST(ListZanb2Wddx, NullListsAndEmptyLists) {
    WddxValuePtr target(WddxNewStruct());
    EXPECT_TRUE(cabdListZanb2Wddx(target.get(), nullptr));
    EXPECT_FALSE(fswPswListZanb2Wddx(target.get(), nullptr));
    EXPECT_FALSE(diagSgListZanb2Wddx(target.get(), nullptr));
    EXPECT_FALSE(JobListZanb2Wddx(target.get(), nullptr));
    ConfigList empty{};
    EXPECT_TRUE(ConfigListZanb2Wddx(&empty, target.get()));
    EXPECT_FALSE(ConfigListZanb2Wddx(nullptr, target.get()));
    EXPECT_EQ("{CabdList:[],Configuration:null}", Render(target.get()));
    WddxValuePtr not_a_struct(WddxNewString("x"));
    EXPECT_FALSE(cabdListZanb2Wddx(not_a_struct.get(), nullptr));
}

// DiagName travels as "SgIdent" and is read back into DiagName. The address -1 must survive the
// packet as a negative number.
TEST(ListZanb2Wddx, DiagSgListRoundTripsWithUndiagnosedGroups) {
    DiagSgList* list = New<DiagSgList>();
    list->GroupName = strdup("D_EGS");
    list->DiagName = strdup("EGS");
    list->ZbNr = strdup("1");
    list->HwSNr = strdup("2");
    list->DiagAdress = -1;
    list->State = 4;
    list->ProgState = 5;
    list->next = New<DiagSgList>();  // NULL texts are written as empty strings
    WddxValuePtr target(WddxNewStruct());
    ASSERT_TRUE(diagSgListZanb2Wddx(target.get(), list));
    EXPECT_EQ(
        "{SgList:[{SgIdent:'EGS',GroupName:'D_EGS',HwSNr:'2',ZbNr:'1',DiagAdress:-1,State:4,ProgState:5},"
        "{SgIdent:'',GroupName:'',HwSNr:'',ZbNr:'',DiagAdress:0,State:0,ProgState:0}]}",
        Render(target.get()));
    WddxValuePtr back = ThroughPacket(target.get());
    DiagSgList* read = nullptr;
    ASSERT_TRUE(diagSgListWddx2Zanb(&read, WddxGetStructVar(back.get(), "SgList"), nullptr));
    EXPECT_STREQ("EGS", read->DiagName);
    EXPECT_EQ(-1, read->DiagAdress);
    EXPECT_EQ(4, read->State);
    EXPECT_EQ(0, read->ProgState);  // not read back
    EXPECT_STREQ("", read->next->GroupName);
    EXPECT_EQ(0, zanbFreeDiagSgList(read));
    EXPECT_EQ(0, zanbFreeDiagSgList(list));
}

// Here DiagAdress and ProgState are texts, where the plain list has numbers; State is a number in
// both. The full expected string also fixes the order of the members.
TEST(ListZanb2Wddx, ExtendedListMembersInTheirOrder) {
    DiagSgListExt* e = nullptr;
    // Returns 1 on success, unlike the release functions, which return 0. The entry's texts must
    // be ready for strcpy, and the ones left alone come out as empty strings.
    ASSERT_EQ(1, newDiagSgListExtEntry(&e));
    std::strcpy(e->GroupName, "D_MOTOR");
    std::strcpy(e->ZbNr, "ZB");
    std::strcpy(e->HwSNr, "HW");
    e->State = 3;
    std::strcpy(e->ProgState, "1");
    WddxValuePtr target(WddxNewStruct());
    ASSERT_TRUE(diagSgListZanb2WddxExt(target.get(), e));
    EXPECT_EQ(
        "{SgList:[{SgIdent:'',GroupName:'D_MOTOR',HwSNr:'HW',ZbNr:'ZB',DiagAdress:'',State:3,CodIndex:'',"
        "DiagIndex:'',VarIndex:'',Revision:'',IdentDatum:'',LiefNr:'',HwNr:'',SerienNr:'',SwNrMCV:'',"
        "SwNrFSV:'',SwNrOSV:'',SwNrRES:'',AifDatum:'',AifAnzProg:'',AifAnzFrei:'',Datenreferenz:'',"
        "Programmreferenz:'',ProgState:'1'}]}",
        Render(target.get()));
    // Read back: only the group (and the address) are taken.
    WddxValuePtr back = ThroughPacket(target.get());
    DiagSgListExt* read = nullptr;
    ASSERT_TRUE(diagSgListWddx2ZanbExt(&read, WddxGetStructVar(back.get(), "SgList"), nullptr));
    EXPECT_STREQ("D_MOTOR", read->GroupName);
    EXPECT_STREQ("", read->ZbNr);
    EXPECT_EQ(0, zanbFreeDiagSgListExt(read));
    EXPECT_EQ(0, zanbFreeDiagSgListExt(e));
}

// These forms have no reader to check them against, or need edge cases of their own, so the
// rendered text is compared directly.
TEST(ListZanb2Wddx, ListsWithoutAnInForm) {
    SgStateList* states = New<SgStateList>();
    states->Name = strdup("DME");
    states->State = 1;
    states->Error = 10110;
    states->Data = strdup("not coded");

    CkmList* ckm = New<CkmList>();
    ckm->Fsw = strdup("F");
    ckm->PswList = New<CkmPswList>();
    ckm->PswList->Psw = strdup("P");
    ckm->PswList->State = 2;
    // This second entry has an Fsw but no PswList, which must be written as null and not as an
    // empty array.
    ckm->next = New<CkmList>();
    ckm->next->Fsw = strdup("G");

    EcuErrorMemoryList* eem = New<EcuErrorMemoryList>();
    eem->DiagName = strdup("DME");
    eem->ErrorMemoryList = New<ErrorMemoryEntry>();
    eem->ErrorMemoryList->ErrorLocation = 0x2A;

    CabdList* cabd = New<CabdList>();
    std::memset(cabd->ParamName, 'N', sizeof cabd->ParamName);  // filled without a terminator

    const uint8_t time[5] = {26, 12, 14, 13, 0};
    const uint8_t bytes[3] = {0, 127, 255};

    // A write function returns true when the converter did what the row expects; the rows that
    // expect a refusal negate the result. The CKM list has two entries and a separate count: 1
    // cuts it short, 3 fills the missing place with null, 0 gives null instead of an array, and -1
    // is refused with nothing added.
    struct Case {
        std::function<bool(WddxValue*)> write;
        std::string form;
    } cases[] = {
        {[&](WddxValue* t) { return sgStateListZanb2Wddx(t, states); },
         "{StateList:[{Name:'DME',State:1,Error:10110,Data:'not coded'}]}"},
        {[&](WddxValue* t) { return ckmListZanb2Wddx(t, ckm, 1); },
         "{CkmList:[{Fsw:'F',PswList:[{Psw:'P',State:2}]}]}"},
        {[&](WddxValue* t) { return ckmListZanb2Wddx(t, ckm, 3); },
         "{CkmList:[{Fsw:'F',PswList:[{Psw:'P',State:2}]},{Fsw:'G',PswList:null},null]}"},
        {[&](WddxValue* t) { return ckmListZanb2Wddx(t, ckm, 0); }, "{CkmList:null}"},
        {[&](WddxValue* t) { return ecuErrorMemoryListZanb2Wddx(t, eem); },
         "{EcuErrorMemoryList:[{DiagName:'DME',ErrorMemoryList:[{ErrorLocation:42}]}]}"},
        {[&](WddxValue* t) { return cabdListZanb2Wddx(t, cabd); },
         "{CabdList:[{ParamName:'" + std::string(64, 'N') + "'}]}"},
        {[&](WddxValue* t) { return SystemTimeZanb2Wddx(t, time); }, "{SystemTime:[26,12,14,13,0]}"},
        {[&](WddxValue* t) { return byteArrayZanb2Wddx(3, bytes, t, "Block"); }, "{Block:[0,127,255]}"},
        {[&](WddxValue* t) { return byteArrayZanb2Wddx(0, bytes, t, "Block"); }, "{Block:null}"},
        {[&](WddxValue* t) { return !byteArrayZanb2Wddx(-1, bytes, t, "Block"); }, "{}"},
        {[&](WddxValue* t) { return !ckmListZanb2Wddx(t, ckm, -1); }, "{}"},
    };
    for (const Case& c : cases) {
        // Each row gets an empty struct, so the rendered form shows exactly what that one call
        // added.
        WddxValuePtr target(WddxNewStruct());
        EXPECT_TRUE(c.write(target.get())) << c.form;
        EXPECT_EQ(c.form, Render(target.get()));
    }
    // The write functions refer to these lists by reference, so they may be released only after
    // the loop.
    EXPECT_EQ(0, zanbFreeSgStateList(states));
    EXPECT_EQ(0, zanbFreeCkmList(ckm));
    EXPECT_EQ(0, zanbFreeEcuErrorMemoryList(eem));
    EXPECT_EQ(0, zanbfreeCabdList(&cabd));
}

// Several writers share one target, each adding its own member, and the members appear in the
// order of the calls. One packet then has to serve all the readers.
TEST(ListZanb2Wddx, NumbersAndSettingsRoundTrip) {
    JobList* jobs = New<JobList>();
    jobs->JobID = 1;
    jobs->JobName = strdup("CODIEREN");
    jobs->next = New<JobList>();
    jobs->next->JobID = 2;
    jobs->next->JobName = strdup("LESEN");
    const uint8_t time[5] = {1, 2, 3, 4, 5};
    const uint8_t bytes[2] = {0xAB, 0};
    ConfigList settings{};
    zanbSetStringConfiguration(&settings, "TraceFilename", "a.trc");
    zanbSetStringConfiguration(&settings, "UseFlashLib", "FALSE");

    WddxValuePtr target(WddxNewStruct());
    ASSERT_TRUE(JobListZanb2Wddx(target.get(), jobs));
    ASSERT_TRUE(SystemTimeZanb2Wddx(target.get(), time));
    ASSERT_TRUE(byteArrayZanb2Wddx(2, bytes, target.get(), "Bytes"));
    ASSERT_TRUE(ConfigListZanb2Wddx(&settings, target.get()));
    EXPECT_EQ(
        "{JobList:[{JobID:1,JobName:'CODIEREN'},{JobID:2,JobName:'LESEN'}],SystemTime:[1,2,3,4,5],"
        "Bytes:[171,0],Configuration:[{Element:'TraceFilename',Setting:'a.trc'},"
        "{Element:'UseFlashLib',Setting:'FALSE'}]}",
        Render(target.get()));

    WddxValuePtr back = ThroughPacket(target.get());
    JobList* read_jobs = nullptr;
    ASSERT_TRUE(JobListWddx2Zanb(&read_jobs, WddxGetStructVar(back.get(), "JobList"), nullptr));
    EXPECT_EQ(2, read_jobs->next->JobID);
    EXPECT_STREQ("LESEN", read_jobs->next->JobName);
    uint8_t read_time[5] = {};
    ASSERT_TRUE(SystemTimeWddx2Zanb(read_time, WddxGetStructVar(back.get(), "SystemTime"), nullptr));
    EXPECT_EQ(0, std::memcmp(time, read_time, 5));
    int count = 0;
    uint8_t* read_bytes = nullptr;
    // This reader takes the enclosing struct and the name "Bytes"; the others are handed the
    // member's value.
    ASSERT_TRUE(byteArrayWddx2Zanb(back.get(), "Bytes", &count, &read_bytes, nullptr));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0xAB, read_bytes[0]);
    std::free(read_bytes);
    ConfigList read_settings{};
    // The value comes first and the list second here, the reverse of the other readers;
    // ConfigListZanb2Wddx likewise takes the list before the target.
    ASSERT_TRUE(ConfigListWddx2Zanb(WddxGetStructVar(back.get(), "Configuration"), &read_settings, nullptr));
    std::string value;
    zanbGetStringConfiguration(&read_settings, "UseFlashLib", &value, "-");
    EXPECT_EQ("FALSE", value);

    EXPECT_EQ(0, zanbfreeJobList(&read_jobs));
    EXPECT_EQ(0, zanbfreeJobList(&jobs));
    EXPECT_EQ(0, zanbFreeConfiguration(&settings));
    EXPECT_EQ(0, zanbFreeConfiguration(&read_settings));
}

// Two chunks that differ in each field: the first has two one-byte items, the second has one
// two-byte item. A chunk does not record how many items it has, so callers pass the counts. The
// caller releases the array with zanbfreeNettoDataList and a count of 2.
NettoDataChunk* TwoChunks() {
    auto* chunks = static_cast<NettoDataChunk*>(std::calloc(2, sizeof(NettoDataChunk)));
    // The values are in the order Address, ItemLen, MsbFirst, AdrMode, DataList; a change to the
    // order of the struct's fields has to be followed here.
    chunks[0] = NettoDataChunk{0x3000, 1, 0, 1, New<NettoDataItem>()};
    chunks[0].DataList->ByteValue = 0x42;
    chunks[0].DataList->next = New<NettoDataItem>();
    chunks[0].DataList->next->ByteValue = 0x43;
    chunks[1] = NettoDataChunk{0xFFFFFFF0u, 2, 1, 0, New<NettoDataItem>()};
    chunks[1].DataList->WordValue = 0xBEEF;
    return chunks;
}

TEST(NettoDataZanb2Wddx, ItemCountsWithinTheChunksRoundTrip) {
    NettoDataChunk* chunks = TwoChunks();
    // One item from each chunk. The first chunk has two, so its second item, 0x43, must be left
    // out: a count below the real length is allowed and shortens the list.
    const int32_t counts[2] = {1, 1};
    WddxValuePtr target(WddxNewStruct());
    ASSERT_TRUE(NettoDataZanb2Wddx(target.get(), chunks, counts, 2));
    // 0x3000 is 12288, 0x42 is 66 and 0xBEEF is 48879. Addresses are rendered with a "u", and
    // 0xFFFFFFF0 has to stay the unsigned 4294967280.
    EXPECT_EQ(
        "{Nettodatalist:[{Address:12288u,ItemLen:1,MsbFirst:0,AdrMode:1,DataList:[{NettoDataItem:66}]},"
        "{Address:4294967280u,ItemLen:2,MsbFirst:1,AdrMode:0,DataList:[{NettoDataItem:48879}]}]}",
        Render(target.get()));
    WddxValuePtr back = ThroughPacket(target.get());
    NettoDataChunk* read = nullptr;
    int count = 0;
    ASSERT_TRUE(NettoDataWddx2Zanb(&read, &count, WddxGetStructVar(back.get(), "Nettodatalist"), nullptr));
    ASSERT_EQ(2, count);
    EXPECT_EQ(0xFFFFFFF0u, read[1].Address);
    EXPECT_EQ(0xBEEF, read[1].DataList->WordValue);
    EXPECT_EQ(1, read[0].AdrMode);
    EXPECT_EQ(0, zanbfreeNettoDataList(read, count));
    EXPECT_EQ(0, zanbfreeNettoDataList(chunks, 2));
}

TEST(NettoDataZanb2Wddx, ItemCountOutsideItsChunkAddsNothing) {
    NettoDataChunk* chunks = TwoChunks();
    // The chunks hold 2 and 1 items. The rows ask for 3 of 2, then 2 of 1, and then give a
    // negative count in either place. In the second and last rows the first chunk is fine, yet the
    // target must stay empty, so the list may be attached only once all chunks have passed.
    const int32_t cases[][2] = {{3, 1}, {2, 2}, {-1, 1}, {1, -5}};
    for (const auto& counts : cases) {
        WddxValuePtr target(WddxNewStruct());
        EXPECT_FALSE(NettoDataZanb2Wddx(target.get(), chunks, counts, 2)) << counts[0] << "," << counts[1];
        EXPECT_EQ("{}", Render(target.get()));
    }
    WddxValuePtr target(WddxNewStruct());
    // 2 is the full length of the first chunk. A count of 0 is valid even though the second chunk
    // has an item, and its DataList becomes null.
    const int32_t all[2] = {2, 0};
    EXPECT_TRUE(NettoDataZanb2Wddx(target.get(), chunks, all, 2));
    EXPECT_EQ("null", Render(WddxGetStructVar(
                          WddxGetArrayItem(WddxGetStructVar(target.get(), "Nettodatalist"), 1), "DataList")));
    EXPECT_FALSE(NettoDataZanb2Wddx(target.get(), chunks, nullptr, 2));
    EXPECT_EQ(0, zanbfreeNettoDataList(chunks, 2));
}

TEST(UnescapeDollar, ReplacesEveryEscape) {
    // An array and not a pointer to a literal, because the text is changed in place. Each
    // eight-character escape shrinks to one character, so the result fits. The last one lacks its
    // semicolon and must stay as it is.
    char text[] = "&dollar;A&dollar;&dollar;B&dollar";
    unescapeDollar(text);
    EXPECT_STREQ("$A$$B&dollar", text);
    // A null text is accepted and does nothing.
    unescapeDollar(nullptr);
}

}  // namespace
