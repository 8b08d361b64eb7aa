/*
 * Collects the data a profile form is built from and decides how each field is shown.
 * LoadProfileData drives the work: it fetches the chosen default, then the record type's
 * structure, copies the default's values in, fetches the profile, writes the mail's values and
 * counts the controls by kind. Steps run inside `attempt`, so one that throws leaves its part of
 * ProfileData empty and the next still runs. An unusable structure ends the load early, and
 * `failure` then tells the caller why no form can be built.
 */
#include "records/qvrerror.h"
#include "emailprofile/structure.h"

#include "emailprofile/vb.h"

#include <QComboBox>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <limits>

namespace mabrick {

namespace {

// Swallows the failure of an optional step. The error record is cleared too, so that a later
// `check` does not report this step's error as its own.
void attempt(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
        pvo::com::clearErrorInfo();
    }
}

// As attempt, keeping the reason of a failure.
void attempt(const std::function<void()>& step, std::string& why) {
    try {
        // `why` is written here on failure alone, so a step that finishes can leave its own reason
        // in it.
        step();
    } catch (const pvo::com::ComError& e) {
        why = e.description();
        pvo::com::clearErrorInfo();
    } catch (const std::exception& e) {
        why = e.what();
        pvo::com::clearErrorInfo();
    }
}

void check(HRESULT h) {
    if (SUCCEEDED(h)) return;
    pvo::com::ComError e(h);
    if (pvo::com::takeErrorInfo(e)) throw e;
    throw pvo::com::ComError(h);
}

// Throws when the text is no number; callers either catch that or run inside `attempt`.
std::int32_t numberOf(const std::string& text) { return vb::Lng(text); }

std::int32_t idOf(const tolvane::Variant& v) { return vb::Lng(v); }

template <class F>
void eachElement(const pvo::xml::Node& parent, F f) {
    // A null parent gives no calls. The next sibling is read after f returns, so f may change the
    // node's children but must not detach the node itself.
    for (pvo::xml::Node n = parent ? parent.firstChild() : pvo::xml::Node(); n; n = n.nextSibling())
        if (n.type() == pvo::xml::NodeType::Element) f(n);
}

void count(FieldCounts& c, const pvo::xml::Node& field) {
    switch (KindOf(field)) {
        case FieldKind::List: ++c.lists; break;
        case FieldKind::Check: ++c.checks; break;
        case FieldKind::Combo: ++c.combos; break;
        case FieldKind::Text: ++c.texts; break;
    }
}

}  // namespace

bool TruthOf(const std::string& text) { return vb::Truth(text); }

FieldKind KindOf(const pvo::xml::Node& field) {
    // Tested first, so a multi-valued field becomes a list box even when it also has a pick list
    // or data type 1.
    if (TruthOf(field.getAttribute("MultiValuedFlg"))) return FieldKind::List;
    if (field.getAttribute("FlPlnCmpntAttrDefDatTyp") == "1") return FieldKind::Check;
    const std::string no = field.getAttribute("FlPlnCmpntAttrDefNo");
    // These attribute numbers get a combo box whether or not the field carries a PckLstID.
    if (no == "-18" || no == "-15" || no == "-11" || no == "-4" || no == "-3") return FieldKind::Combo;
    // An empty PckLstID counts as none, which leaves the field a text box.
    if (auto pick = field.attribute("PckLstID"); pick && !pick->empty()) return FieldKind::Combo;
    return FieldKind::Text;
}

void SelectEntry(QComboBox* chooser, tolvane::Variant& id, bool firstRun) {
    if (chooser == nullptr || chooser->count() == 0) return;
    std::int32_t wanted = 0;
    try {
        wanted = idOf(id);
    } catch (const std::exception&) {
        wanted = std::numeric_limits<std::int32_t>::min();  // matches no entry
    }
    int at = 0;
    // With entries holding 200 and 0, an id of 0 takes the first entry on the first run and
    // becomes 200. On a later run the search finds the second entry and the id stays 0.
    if (!(wanted == 0 && firstRun)) {
        for (int i = 0; i < chooser->count(); ++i)
            if (chooser->itemData(i).toInt() == wanted) {
                at = i;
                break;
            }
    }
    chooser->setCurrentIndex(at);
    // Written back so that the id agrees with what is shown: an id no entry holds is replaced by
    // entry 0's value.
    id = tolvane::Variant::i4(chooser->itemData(at).toInt());
}

pvo::xml::Document ImageOf(const std::string& reply, const std::string& column) {
    pvo::xml::Document wrapper, image;
    if (!wrapper.loadXML(reply)) return image;
    eachElement(wrapper.selectSingleNode("Fields"), [&](const pvo::xml::Node& f) {
        // Once an image has loaded, the remaining fields are passed over. A matching field whose
        // text is no XML does not stop the search.
        if (image.documentElement() || f.nodeName() != "Field" || f.getAttribute("FlPlnCmpntAttrDefColNm") != column)
            return;
        // Parsed into a document of its own, so a failed load leaves `image` empty.
        pvo::xml::Document d;
        if (d.loadXML(f.text())) image = d;
    });
    return image;
}

void CopyDefaultValues(pvo::xml::Document& structure, const pvo::xml::Document& defaults) {
    pvo::xml::Node values = defaults.selectSingleNode("Fields");
    if (!values) return;
    eachElement(structure.selectSingleNode("Fields"), [&](pvo::xml::Node field) {
        // Wrapped per field, so a structure field with an unreadable number loses its own default
        // and the others still get theirs.
        attempt([&] {
            const std::int32_t no = numberOf(field.getAttribute("FlPlnCmpntAttrDefNo"));
            for (pvo::xml::Node d = values.firstChild(); d; d = d.nextSibling()) {
                if (d.type() != pvo::xml::NodeType::Element) continue;
                std::int32_t dno = 0;
                try {
                    dno = numberOf(d.getAttribute("FlPlnCmpntAttrDefNo"));
                } catch (const std::exception&) {
                    // An entry whose number cannot be read is passed over, and the search for this
                    // field goes on.
                    continue;
                }
                if (dno != no) continue;
                if (TruthOf(field.getAttribute("MultiValuedFlg"))) {
                    // The nodes belong to the defaults document, so each is imported as a deep
                    // copy before it is appended. Children the field already has stay in front.
                    for (pvo::xml::Node v = d.firstChild(); v; v = v.nextSibling())
                        field.appendChild(structure.importNode(v, true));
                } else {
                    // Replaces the field's text, even when the default's text is empty.
                    field.setText(d.text());
                }
                // The first entry with the number wins; a second one is ignored.
                break;
            }
        });
    });
}

FieldCounts CountFields(const pvo::xml::Document& structure, const pvo::xml::Document* profile) {
    FieldCounts c;
    pvo::xml::Node fields = structure.selectSingleNode("Fields");
    if (profile == nullptr) {
        int all = 0;
        eachElement(fields, [&](const pvo::xml::Node& f) {
            ++all;
            count(c, f);
        });
        // Each field is of exactly one kind, so the texts are the remainder: 10 fields with 2
        // lists, 1 check and 3 combos leave 4. System columns count here too.
        c.texts = all - c.lists - c.checks - c.combos;
        return c;
    }
    eachElement(profile->selectSingleNode("Fields"), [&](const pvo::xml::Node& entry) {
        attempt([&] {
            // The return leaves just this entry's lambda. A PrflCtrlTyp that is no number throws,
            // and `attempt` drops the entry.
            if (numberOf(entry.getAttribute("PrflCtrlTyp")) >= 3) return;
            const std::string no = entry.getAttribute("FlPlnCmpntAttrDefNo");
            eachElement(fields, [&](const pvo::xml::Node& f) {
                if (f.getAttribute("FlPlnCmpntAttrDefNo") == no) count(c, f);
            });
        });
    });
    return c;
}

// Compares exactly, case included. emptyStructure relies on this list as well: a record type whose
// columns are all named here gives no form.
bool IsSkippedColumn(const std::string& column) {
    for (const char* s : {"RecHsID", "XtRecID", "FlPlnCmpntID", "FlPlnCmpntDefID", "FlPlnCmpntCrtDt", "AccCtrlPlcyID",
                          "AccCtrlPlcyOwnerID", "RowVrsn"})
        if (column == s) return true;
    return false;
}

namespace {

// Why a structure that loaded gives no form a user can fill in; empty when it gives one.
std::string emptyStructure(const pvo::xml::Document& structure, const std::string& reply) {
    const pvo::xml::Node root = structure.documentElement();
    // Tested before the check for Fields, which would otherwise hide the server's own reason
    // behind a general message.
    if (root && root.nodeName() == "Errors") return faultDescription(reply);  // an error document as the result
    if (!root || root.nodeName() != "Fields") return "the answer holds no fields";
    bool fillable = false;
    eachElement(root, [&](const pvo::xml::Node& f) {
        fillable = fillable || (f.nodeName() == "Field" && !IsSkippedColumn(f.getAttribute("FlPlnCmpntAttrDefColNm")));
    });
    return fillable ? std::string() : "the record type has no field to fill in";
}

}  // namespace

ProfileData LoadProfileData(const std::string& session, const tolvane::Variant& definitionId,
                            const tolvane::Variant& defaultId, const tolvane::Variant& profileId,
                            const MailContext& mail, ControllerKeys& keys) {
    ProfileData data;
    auto nonZero = [](const tolvane::Variant& v) {
        try {
            // Any id but 0 means something was chosen and has to be fetched.
            return idOf(v) != 0;
        } catch (const std::exception&) {
            return true;  // a text that is no number is no 0 either
        }
    };
    if (nonZero(defaultId)) {
        attempt([&] {
            auto cd = NewController<tolvane::_clsComponentDesignController>(tolvane::kComponentDesignControllerClsid,
                                                                            tolvane::kComponentDesignControllerIidV3);
            std::string reply;
            check(cd->getDefaultById(GetControllerKey(session, COMPONENT_DESIGN_CONTROLLER_EJB, *cd, keys), defaultId,
                                     reply));
            // If this step fails, the defaults stay empty and CopyDefaultValues later finds no
            // Fields element to copy from.
            data.defaults = ImageOf(reply, "DefaultImage");
        });
    }
    std::string why;
    attempt(
        [&] {
            auto fpc = NewController<tolvane::_clsFilePlanComponentController>(
                tolvane::kFilePlanComponentControllerClsid, tolvane::kFilePlanComponentControllerIid);
            std::string reply;
            check(fpc->getFilePlanComponentStructure(
                GetControllerKey(session, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *fpc, keys), definitionId, reply));
            data.structureLoaded = data.structure.loadXML(reply);
            if (!data.structureLoaded) why = "the answer is not XML";
            else why = emptyStructure(data.structure, reply);
            // Nothing to fill in is no form either: OK would hand back the server's document.
            if (!why.empty()) data.structureLoaded = false;
        },
        why);
    // A form without the record type's fields would accept an empty profile.
    if (!data.structureLoaded) {
        // Also discards a document that loaded but cannot be filled in, so the caller gets no part
        // of it. Returning below leaves the counts at 0.
        data.structure = pvo::xml::Document();
        data.failure = "The fields of the record type cannot be read" +
                       (why.empty() ? std::string(".") : ": " + faultDescription(why));
        return data;
    }
    // Has to come before the mail's values, so that these are written over a default for the same
    // column and not the other way round.
    if (nonZero(defaultId)) attempt([&] { CopyDefaultValues(data.structure, data.defaults); });
    if (nonZero(profileId)) {
        attempt(
            [&] {
                auto cd = NewController<tolvane::_clsComponentDesignController>(
                    tolvane::kComponentDesignControllerClsid, tolvane::kComponentDesignControllerIidV3);
                std::string reply;
                check(cd->getProfileById(GetControllerKey(session, COMPONENT_DESIGN_CONTROLLER_EJB, *cd, keys),
                                         profileId, reply));
                data.profile = ImageOf(reply, "PrflDefImage");
                // Covers both a reply without a PrflDefImage field and one whose text does not
                // parse, since ImageOf returns an empty document for either.
                if (!data.profile.documentElement()) why = "its layout is not XML";
            },
            why);
        // The profile places the fields: without it the form would hold none of them.
        if (!data.profile.documentElement())
            data.failure =
                "The profile in force cannot be read" + (why.empty() ? std::string(".") : ": " + faultDescription(why));
    }
    if (mail.mail != nullptr)
        attempt([&] {
            SetMailValues(data.structure, *mail.mail, mail.bSend, mail.bAttachment, mail.timeZone, mail.mapping,
                          mail.now);
        });
    // Comes last because it needs the profile. If a chosen profile could not be read, the empty
    // document is passed rather than null, so the counts are 0 instead of covering the whole
    // structure.
    attempt([&] { data.counts = CountFields(data.structure, nonZero(profileId) ? &data.profile : nullptr); });
    return data;
}

}  // namespace mabrick
