// The commands that need no image, for each host: about, global setup, parameter setup
// (names in both languages), and every command the effect does not answer.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator.h"
#include "support/moduleHarness.h"
#include "support/shiftJis.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::emulatorFor;
using quobrel::moduletest::modulesUnderTest;
using quobrel::moduletest::shippedEmulator;

// The About, GlobalSetup and Commands tests loop over this array, so a host left out of it is not
// covered by them. The parameter tests name their hosts themselves.
const Host allHosts[] = {Host::AfterEffects, Host::AfterEffectsLegacy, Host::PremierePro};

// A request with only the host and language filled in. Tests that need a fault set it on the
// returned copy, before passing that to the emulator.
RenderRequest on(Host host, std::string language = "en_US") {
    RenderRequest r;
    r.host = host;
    r.language = std::move(language);
    return r;
}

// Shift-JIS by the system's converter, from the UTF-8 text.
std::string shiftJis(const std::string& utf8) {
    // Starts false, so a converter that never reports success fails the check below. That check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
    // conversion the caller still gets whatever text came back.
    bool ok = false;
    std::string out = quobrel::testsupport::shiftJis(utf8, ok);
    EXPECT_TRUE(ok) << utf8;
    return out;
}

TEST(About, ThirtyCharactersWithACarriageReturn) {
    for (Host host : allHosts) {
        const Outcome o = shippedEmulator().about(host);
        EXPECT_EQ(o.error, PF_Err_NONE);
        // The two parts are 14 and 15 characters, and the carriage return between them makes the
        // 30 checked next. A change to the version text has to keep that sum in step.
        EXPECT_EQ(o.message, "Quobrel, v3.10\rQuobrel Effect.") << hostName(host);
        EXPECT_EQ(o.message.size(), 30u);
        EXPECT_EQ(o.message.find('\n'), std::string::npos);
        EXPECT_TRUE(o.ledger.clean()) << o.ledger.describe();
    }
}

TEST(GlobalSetup, FlagsVersionAndPremiereFormats) {
    for (const auto& module : modulesUnderTest()) {
        for (Host host : allHosts) {
            // Fetched before the capture begins: the line written by the load's own setup would
            // otherwise join the captured text, and the exact comparison below would fail.
            Emulator& emulator = emulatorFor(module);  // loading runs a global setup of its own
            ::testing::internal::CaptureStderr();
            const GlobalSetupResult r = emulator.globalSetup(on(host));
            const std::string line = ::testing::internal::GetCapturedStderr();
            SCOPED_TRACE(module.name + " " + hostName(host));
            EXPECT_EQ(r.error, PF_Err_NONE);
            EXPECT_EQ(r.version, 0x001D0001u);
            EXPECT_EQ(r.outFlags, 0x06000600);
            EXPECT_EQ(r.outFlags2, 0x00009400);
            // Proof of the family each module runs.
            EXPECT_EQ(line, module.cpuPath == quobrel::CpuPath::Avx2Fma ? "Quobrel : The plugin run  AVX 2 and FMA.\n"
                                                                        : "Quobrel : CPU does not support AVX 2 and FMA.\n");
            if (host == Host::PremierePro) {
                // Vector equality checks the order as well as the members: 32-bit float first,
                // then 16-bit, then 8-bit. Premiere Pro takes the order of registration as the
                // order of preference.
                EXPECT_EQ(r.pixelFormats, (std::vector<PrPixelFormat>{PrPixelFormat_BGRA_4444_32f, PrPixelFormat_BGRA_4444_16u,
                                                                      PrPixelFormat_BGRA_4444_8u}));
                EXPECT_EQ(r.formatClears, 1);
            } else {
                // For the After Effects hosts it is not enough that no format is added: the suite
                // must not even be acquired.
                EXPECT_TRUE(r.pixelFormats.empty());
                EXPECT_EQ(r.suitesAcquired.count(kPFPixelFormatSuite), 0u);
            }
            EXPECT_TRUE(r.ledger.clean()) << r.ledger.describe();
        }
    }
}

TEST(GlobalSetup, PremiereWithoutThePixelFormatSuiteFailsAfterChoosingThePath) {
    RenderRequest r = on(Host::PremierePro);
    r.faults.unavailableSuite = kPFPixelFormatSuite;
    Emulator& emulator = shippedEmulator();
    ::testing::internal::CaptureStderr();
    const GlobalSetupResult result = emulator.globalSetup(r);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.error, 13);
    EXPECT_EQ(result.message, "Not able to acquire AEFX Suite.");
    EXPECT_TRUE(result.showsMessage);
    // Only tested for being non-empty, because the text differs with the path chosen, and here the
    // path is not compared with an expected one.
    EXPECT_FALSE(line.empty());  // the CPU path was chosen first
    EXPECT_TRUE(result.pixelFormats.empty());
    EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
}

// The texts one language is expected to give. Each popup's choices are a single string joined by
// '|', as the host receives them. Both sets of names are initialised by position, so a reordered
// member would silently swap texts.
struct Names {
    std::string radius, gainType, gainTypeChoices, gain, edge, edgeChoices, shape, shapeChoices;
};

const Names english{"Radius", "Gain Type", "Exp|Gamma|Glow(Shine Only)|Glow", "Gain",
                    "Edge", "Auto|Expand|Repeat|Mirror|Tile|None", "Shape", "Hexagon|Regular Hexagon"};

// The same texts as bytes in Shift-JIS. Being a function, it runs the conversions and their
// expectations inside the calling test. "Gain" is plain ASCII and needs no conversion.
Names japanese() {
    return {shiftJis("半径"),           shiftJis("Gain 方法"),
            shiftJis("指数ブラー|ガンマブラー|グロー(発光のみ)|グロー"),
            "Gain",                     shiftJis("エッジピクセル"),
            shiftJis("自動|広げる|繰り返す|ミラー|タイル|追加処理なし"),
            shiftJis("シェイプ"),       shiftJis("六角形|正六角形")};
}

// Checks all five parameters against one language's names. A failed ASSERT leaves only this
// function, so the calling test carries on with its own checks.
void expectParameters(const ParamsSetupResult& r, const Names& n) {
    ASSERT_EQ(r.error, PF_Err_NONE) << r.message;
    // One more than the five added below, since After Effects counts the input layer as parameter
    // 0.
    EXPECT_EQ(r.numParams, 6);
    // Must stop here on a mismatch: the references below index entries 0 to 4.
    ASSERT_EQ(r.params.size(), 5u);
    const auto& radius = r.params[0].def;
    const auto& gainType = r.params[1].def;
    const auto& gain = r.params[2].def;
    const auto& edge = r.params[3].def;
    const auto& shape = r.params[4].def;
    // The ids stored with projects: Gain Type and Edge share 4.
    EXPECT_EQ(radius.uu.id, 1);
    EXPECT_EQ(gainType.uu.id, 4);
    EXPECT_EQ(gain.uu.id, 3);
    EXPECT_EQ(edge.uu.id, 4);
    EXPECT_EQ(shape.uu.id, 5);

    EXPECT_EQ(radius.param_type, PF_Param_FIX_SLIDER);
    // Slider values are 16.16 fixed point, the number times 65536: 2.5 is 163840, or 0x00028000.
    // The valid range is wider than the slider's, so a typed Radius can reach 10000 while dragging
    // ends at 250.
    EXPECT_EQ(radius.u.fd.value, 0);
    EXPECT_EQ(radius.u.fd.dephault, 0);
    EXPECT_EQ(radius.u.fd.valid_min, 0);
    EXPECT_EQ(radius.u.fd.valid_max, 0x27100000);  // 10000
    EXPECT_EQ(radius.u.fd.slider_min, 0);
    EXPECT_EQ(radius.u.fd.slider_max, 0x00FA0000);  // 250
    EXPECT_EQ(radius.u.fd.precision, 1);
    EXPECT_EQ(gain.param_type, PF_Param_FIX_SLIDER);
    EXPECT_EQ(gain.u.fd.value, 0x00028000);  // 2.5
    EXPECT_EQ(gain.u.fd.dephault, 0x00028000);
    EXPECT_EQ(gain.u.fd.valid_min, 0);
    EXPECT_EQ(gain.u.fd.valid_max, 0x00320000);  // 50
    EXPECT_EQ(gain.u.fd.slider_max, 0x00050000);  // 5
    EXPECT_EQ(gain.u.fd.precision, 2);
    for (const auto* slider : {&radius, &gain}) {
        EXPECT_EQ(slider->u.fd.display_flags, PF_ValueDisplayFlag_NONE);
        EXPECT_STREQ(slider->u.fd.value_str, "");
        EXPECT_STREQ(slider->u.fd.value_desc, "");
    }
    // Popup values count from 1, so default 1 is "Exp" and "Auto", and default 2 is "Regular
    // Hexagon". The choice counts must match the '|'-separated entries in the names.
    const struct {
        const PF_ParamDef* def;
        int choices, dephault;
    } popups[] = {{&gainType, 4, 1}, {&edge, 6, 1}, {&shape, 2, 2}};
    for (const auto& p : popups) {
        EXPECT_EQ(p.def->param_type, PF_Param_POPUP);
        EXPECT_EQ(p.def->u.pd.num_choices, p.choices);
        EXPECT_EQ(p.def->u.pd.dephault, p.dephault);
        EXPECT_EQ(p.def->u.pd.value, p.dephault);
    }
    for (const auto& p : r.params) {
        EXPECT_EQ(p.def.ui_flags, 0);
        EXPECT_EQ(p.def.ui_width, 0);
        EXPECT_EQ(p.def.ui_height, 0);
        EXPECT_EQ(p.def.flags, 0);
    }
    EXPECT_EQ(std::string(radius.name), n.radius);
    EXPECT_EQ(std::string(gainType.name), n.gainType);
    EXPECT_EQ(r.params[1].choices, n.gainTypeChoices);
    EXPECT_EQ(std::string(gain.name), n.gain);
    EXPECT_EQ(std::string(edge.name), n.edge);
    EXPECT_EQ(r.params[3].choices, n.edgeChoices);
    EXPECT_EQ(std::string(shape.name), n.shape);
    EXPECT_EQ(r.params[4].choices, n.shapeChoices);
    EXPECT_TRUE(r.ledger.clean()) << r.ledger.describe();
}

TEST(ParamsSetup, JapaneseOnlyForAfterEffectsInJaJp) {
    // The language must match exactly: "ja" is too short, "ja_JPX" would pass a prefix comparison,
    // and "JA_JP" differs only in case. Premiere Pro gets English even for "ja_JP".
    const struct {
        Host host;
        const char* language;
        bool japanese;
    } cases[] = {
        {Host::AfterEffects, "ja_JP", true},        {Host::AfterEffectsLegacy, "ja_JP", true},
        {Host::AfterEffects, "en_US", false},       {Host::AfterEffects, "ja", false},
        {Host::AfterEffects, "ja_JPX", false},      {Host::AfterEffects, "JA_JP", false},
        {Host::AfterEffects, "", false},            {Host::PremierePro, "ja_JP", false},
    };
    const Names inJapanese = japanese();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(hostName(c.host)) + " in '" + c.language + "'");
        const ParamsSetupResult r = shippedEmulator().paramsSetup(on(c.host, c.language));
        expectParameters(r, c.japanese ? inJapanese : english);
        // Premiere Pro's English does not come from reading a language and rejecting it; the suite
        // is never acquired there. The other hosts acquire it whatever the language.
        EXPECT_EQ(r.suitesAcquired.count(kPFAppSuite), c.host == Host::PremierePro ? 0u : 1u);
    }
}

TEST(ParamsSetup, WithoutTheAppSuiteTheNamesAreEnglishAndNothingFails) {
    // Asks for Japanese, so that English names can only result from the missing suite. Unlike the
    // pixel format suite in global setup, this one is optional.
    RenderRequest r = on(Host::AfterEffects, "ja_JP");
    r.faults.unavailableSuite = kPFAppSuite;
    const ParamsSetupResult result = shippedEmulator().paramsSetup(r);
    expectParameters(result, english);
    EXPECT_EQ(result.message, "");
    EXPECT_FALSE(result.showsMessage);
}

TEST(ParamsSetup, AFailingAddParamEndsTheSetupWithItsErrorAndNoMessage) {
    // The failing call counts from 1, up to the number of parameters. With 3, two parameters were
    // accepted before the error, so the result holds failing - 1 = 2.
    for (int failing = 1; failing <= 5; ++failing) {
        RenderRequest r = on(Host::AfterEffects);
        r.faults.addParamFailsAt = failing;
        r.faults.error = PF_Err_OUT_OF_MEMORY;
        const ParamsSetupResult result = shippedEmulator().paramsSetup(r);
        EXPECT_EQ(result.error, PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(result.params.size(), static_cast<std::size_t>(failing - 1));
        EXPECT_EQ(result.numParams, 0);  // never set
        EXPECT_EQ(result.message, "");  // the host's code, which the host explains itself
        EXPECT_FALSE(result.showsMessage);
        EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
    }
}

TEST(Commands, UnansweredCommandsTouchNothing) {
    // Includes 1000 and -1, which lie outside the SDK's commands, to cover arbitrary values. A
    // command the effect starts to answer has to leave this list.
    const PF_Cmd unanswered[] = {2,  PF_Cmd_GLOBAL_SETDOWN,  PF_Cmd_SEQUENCE_SETUP, PF_Cmd_SEQUENCE_RESETUP,
                                 PF_Cmd_SEQUENCE_FLATTEN, PF_Cmd_SEQUENCE_SETDOWN, PF_Cmd_DO_DIALOG,
                                 PF_Cmd_FRAME_SETDOWN, PF_Cmd_USER_CHANGED_PARAM, PF_Cmd_UPDATE_PARAMS_UI,
                                 PF_Cmd_EVENT, 16, 22, 25, 26, 1000, -1};
    for (Host host : allHosts) {
        for (PF_Cmd cmd : unanswered) {
            // Ignoring a command means reporting success, not an error, while changing no record
            // and calling nothing back in the host.
            const CommandResult r = shippedEmulator().command(cmd, host);
            EXPECT_EQ(r.error, PF_Err_NONE) << "command " << cmd;
            EXPECT_TRUE(r.recordsUntouched) << "command " << cmd << " on " << hostName(host);
            EXPECT_EQ(r.callbacks, 0) << "command " << cmd;
        }
    }
}

}  // namespace
