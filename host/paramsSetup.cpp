// Parameter setup: the five parameters, named in English or, when After Effects runs in
// Japanese, in Japanese. The Japanese names are handed to the host as Shift-JIS (code
// page 932) bytes; the UTF-8 text stands beside each.
#include <cstring>
#include <optional>

#include "commands.h"
#include "effectParams.h"
#include "hostIds.h"
#include "suiteScope.h"

namespace quobrel::host {

namespace {

struct Names {
    const char* english;
    const char* japanese;
};

constexpr Names radiusName{"Radius", "\x94\xBC\x8C\x61"};  // 半径
constexpr Names gainTypeName{"Gain Type", "Gain \x95\xFB\x96\x40"};  // Gain 方法
constexpr Names gainTypeChoices{
    "Exp|Gamma|Glow(Shine Only)|Glow",
    // 指数ブラー|ガンマブラー|グロー(発光のみ)|グロー
    "\x8E\x77\x90\x94\x83\x75\x83\x89\x81\x5B|\x83\x4B\x83\x93\x83\x7D\x83\x75\x83\x89\x81\x5B|"
    "\x83\x4F\x83\x8D\x81\x5B(\x94\xAD\x8C\xF5\x82\xCC\x82\xDD)|\x83\x4F\x83\x8D\x81\x5B"};
constexpr Names gainName{"Gain", "Gain"};
constexpr Names edgeName{"Edge", "\x83\x47\x83\x62\x83\x57\x83\x73\x83\x4E\x83\x5A\x83\x8B"};  // エッジピクセル
constexpr Names edgeChoices{
    "Auto|Expand|Repeat|Mirror|Tile|None",
    // 自動|広げる|繰り返す|ミラー|タイル|追加処理なし
    "\x8E\xA9\x93\xAE|\x8D\x4C\x82\xB0\x82\xE9|\x8C\x4A\x82\xE8\x95\xD4\x82\xB7|\x83\x7E\x83\x89\x81\x5B|"
    "\x83\x5E\x83\x43\x83\x8B|\x92\xC7\x89\xC1\x8F\x88\x97\x9D\x82\xC8\x82\xB5"};
constexpr Names shapeName{"Shape", "\x83\x56\x83\x46\x83\x43\x83\x76"};  // シェイプ
constexpr Names shapeChoices{"Hexagon|Regular Hexagon", "\x98\x5A\x8A\x70\x8C\x60|\x90\xB3\x98\x5A\x8A\x70\x8C\x60"};  // 六角形|正六角形

struct FixedSlider {
    PF_Fixed validMax, sliderMax, dephault;
    A_short precision;
};

struct Popup {
    A_short choices, dephault;
    const Names* names;
};

// Only After Effects is asked; a suite it cannot provide leaves the names English and
// the command going on. An error of the query itself is the host's, and ends the command.
bool hostIsJapanese(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data->appl_id != afterEffectsId) return false;
    std::optional<SuiteScope<PFAppSuite1>> app;
    try {
        app.emplace(in_data, kPFAppSuite, appSuiteVersion, out_data);
    } catch (const HostError&) {
        out_data->return_msg[0] = '\0';
        out_data->out_flags &= ~PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        return false;
    }
    A_char language[40] = {};
    checkCallback((*app)->PF_AppGetLanguage(language));
    language[sizeof language - 1] = '\0';
    return std::strcmp(language, "ja_JP") == 0;
}

class ParamDeclarer {
public:
    ParamDeclarer(PF_InData* in_data, bool japanese) : in_data_(in_data), japanese_(japanese) {}

    void fixedSlider(A_long id, const Names& name, const FixedSlider& s) {
        PF_ParamDef def = cleared(id, PF_Param_FIX_SLIDER, name);
        def.u.fd.value = s.dephault;
        def.u.fd.valid_min = 0;
        def.u.fd.valid_max = s.validMax;
        def.u.fd.slider_min = 0;
        def.u.fd.slider_max = s.sliderMax;
        def.u.fd.dephault = s.dephault;
        def.u.fd.precision = s.precision;
        def.u.fd.display_flags = PF_ValueDisplayFlag_NONE;
        add(def);
    }

    void popup(A_long id, const Names& name, const Popup& p) {
        PF_ParamDef def = cleared(id, PF_Param_POPUP, name);
        def.u.pd.value = p.dephault;
        def.u.pd.num_choices = p.choices;
        def.u.pd.dephault = p.dephault;
        def.u.pd.u.namesptr = text(*p.names);
        add(def);
    }

private:
    const char* text(const Names& names) const { return japanese_ ? names.japanese : names.english; }

    PF_ParamDef cleared(A_long id, PF_ParamType type, const Names& name) const {
        PF_ParamDef def;
        std::memset(&def, 0, sizeof def);
        def.uu.id = id;
        def.param_type = type;
        in_data_->utils->ansi.strcpy(def.name, text(name));
        return def;
    }

    void add(PF_ParamDef& def) { checkCallback(in_data_->inter.add_param(in_data_->effect_ref, -1, &def)); }

    PF_InData* in_data_;
    bool japanese_;
};

}  // namespace

PF_Err paramsSetup(PF_InData* in_data, PF_OutData* out_data) {
    ParamDeclarer declare(in_data, hostIsJapanese(in_data, out_data));
    // The host appends, so the order is that of the indices: radiusParam, gainTypeParam,
    // gainParam, edgeParam, shapeParam. The ids are stored with saved projects: Gain Type
    // and Edge share 4, and none is 2.
    static_assert(radiusParam == 1 && gainTypeParam == 2 && gainParam == 3 && edgeParam == 4 && shapeParam == 5);
    declare.fixedSlider(1, radiusName, {radiusValidMax, 250 * fixedOne, 0, 1});
    declare.popup(4, gainTypeName, {4, gainTypeExp, &gainTypeChoices});
    declare.fixedSlider(3, gainName, {gainValidMax, 5 * fixedOne, 0x00028000, 2});
    declare.popup(4, edgeName, {6, edgeAuto, &edgeChoices});
    declare.popup(5, shapeName, {2, static_cast<A_short>(ApertureShape::RegularHexagon), &shapeChoices});
    out_data->num_params = paramCount;
    return PF_Err_NONE;
}

}  // namespace quobrel::host
