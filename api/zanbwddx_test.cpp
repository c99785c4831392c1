// Tests of the vehicle identity's WDDX form.
#include "api/zanbwddx.h"

#include <gtest/gtest.h>

#include "api/wddxerror.h"
#include "wddx/wddxrender.h"

namespace {

using namespace wddxtest;

std::string ZcsCarData(const std::string& gm, const std::string& sa, const std::string& vn) {
    return Struct(Str("Br", "E46") + Str("FgNr", "WBAAL31029PZ12345") +
                  Var("Zcs", Struct(Str("Gm", gm) + Str("Sa", sa) + Str("Vn", vn))));
}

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
    EXPECT_EQ(nullptr, WddxGetStructVar(result.get(), "Return"));
}

TEST(CarDataWddx2Zanb, OrderVehicleTakesTheLongestOrder) {
    std::string fa(2048, 'F');
    WddxValuePtr car = Parse(Struct(Str("Br", "E65") + Str("FgNr", "") + Str("Fa", fa)));
    ZANBCARDATA record{};
    ASSERT_TRUE(carDataWddx2Zanb(&record, car.get(), nullptr));
    EXPECT_EQ(ZANB_CARDATA_FA, record.Type);
    EXPECT_EQ(fa, record.Ident.Fa.FaStream);
    EXPECT_STREQ("", record.FgNr);
}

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
        ASSERT_TRUE(car) << c.what;
        ZANBCARDATA record{};
        WddxValuePtr result(WddxNewStruct());
        EXPECT_FALSE(carDataWddx2Zanb(&record, car.get(), result.get())) << c.what;
        EXPECT_EQ("{Return:" + std::to_string(c.code) + ",ErrorText:'" + wddxErrorText(c.code) + "'}",
                  Render(result.get()))
            << c.what;
    }
    // A failure keeps what was taken before it: a numeric "Fa" still marks an
    // order vehicle, and the texts read before it stay.
    {
        WddxValuePtr car = Parse(Struct(br + fgnr + Num("Fa", 7)));
        ZANBCARDATA record{};
        EXPECT_FALSE(carDataWddx2Zanb(&record, car.get(), nullptr));
        EXPECT_EQ(ZANB_CARDATA_FA, record.Type);
        EXPECT_STREQ("E46", record.Br);
        EXPECT_STREQ("WBA", record.FgNr);
    }
    // The field limits themselves are accepted.
    WddxValuePtr car = Parse(ZcsCarData(std::string(11, 'G'), std::string(19, 'S'), std::string(13, 'V')));
    ZANBCARDATA record{};
    EXPECT_TRUE(carDataWddx2Zanb(&record, car.get(), nullptr));
}

TEST(CarDataWddx2Zanb, MissingArguments) {
    WddxValuePtr car = Parse(ZcsCarData("G", "S", "V"));
    WddxValuePtr result(WddxNewStruct());
    ZANBCARDATA record{};
    EXPECT_FALSE(carDataWddx2Zanb(&record, nullptr, result.get()));
    EXPECT_EQ("{Return:15008,ErrorText:'missing WDDX-encoded 'ZANBCARDATA'-parameter'}",
              Render(result.get()));
    EXPECT_FALSE(carDataWddx2Zanb(nullptr, car.get(), result.get()));
    EXPECT_EQ("{Return:15999,ErrorText:'internal WDDX decoding error'}", Render(result.get()));
}

TEST(CarDataZanb2Wddx, BothFormsRoundTrip) {
    ZANBCARDATA zcs{};
    zanbCopyField(zcs.Br, "E46");
    zanbCopyField(zcs.FgNr, "WBA");
    zcs.Type = ZANB_CARDATA_ZCS;
    zanbCopyField(zcs.Ident.Zcs.Gm, "G1");
    zanbCopyField(zcs.Ident.Zcs.Sa, "S1");
    zanbCopyField(zcs.Ident.Zcs.Vn, "V1");
    zanbCopyField(zcs.Ident.Fa.FaStream, "not written");
    WddxValuePtr target(WddxNewStruct());
    WddxSetStructVar(target.get(), "Return", WddxNewInt(0));
    ASSERT_TRUE(carDataZanb2Wddx(target.get(), &zcs));
    EXPECT_EQ("{Return:0,CarData:{Br:'E46',FgNr:'WBA',Zcs:{Gm:'G1',Sa:'S1',Vn:'V1'}}}", Render(target.get()));
    ZANBCARDATA back{};
    ASSERT_TRUE(carDataWddx2Zanb(&back, WddxGetStructVar(target.get(), "CarData"), nullptr));
    EXPECT_STREQ("V1", back.Ident.Zcs.Vn);

    ZANBCARDATA fa{};
    zanbCopyField(fa.Br, "E65");
    fa.Type = ZANB_CARDATA_FA;
    zanbCopyField(fa.Ident.Fa.FaStream, "#0904*E65#&AB$123");
    ASSERT_TRUE(carDataZanb2Wddx(target.get(), &fa));
    EXPECT_EQ("{Return:0,CarData:{Br:'E65',FgNr:'',Fa:'#0904*E65#&AB$123'}}", Render(target.get()));

    EXPECT_FALSE(carDataZanb2Wddx(nullptr, &fa));
    EXPECT_FALSE(carDataZanb2Wddx(target.get(), nullptr));
    WddxValuePtr not_a_struct(WddxNewString("x"));
    EXPECT_FALSE(carDataZanb2Wddx(not_a_struct.get(), &fa));
    EXPECT_EQ("'x'", Render(not_a_struct.get()));
}

}  // namespace
