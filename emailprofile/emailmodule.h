#pragma once
// The component's one public class: a mail client sets the mail item, the
// session key and the record type, calls ShowProfile and gets the accepted
// classification and the profile as XML. Created by its ProgID (or class id)
// through platform/com's factory once registerClasses() has run:
//
//     mabrick::registerClasses();
//     std::string clsid;
//     pvo::com::clsidFromProgId(mabrick::kEmailModuleProgId, clsid);
//     std::shared_ptr<mabrick::EmailModule> module;
//     pvo::com::createInstance(clsid, module);
//     module->put_strSession(key);
//     module->put_lFilePlanComponentDefinitionID(tolvane::Variant::i4(21));
//     std::string classification, xml = module->ShowProfile(classification);

#include <memory>
#include <string>

#include "emailprofile/mailitem.h"
#include "platform/com/factory.h"
#include "platform/com/variant.h"
#include "platform/export.h"

namespace mabrick {

inline constexpr const char* kEmailModuleClsid = "{AB37EF8D-0095-4F0B-B6D2-AFD764E2740E}";
inline constexpr const char* kEmailModuleProgId = "Mabrick.EmailModule";

class PVO_EXPORT EmailModule : public pvo::com::Unknown {
public:
    EmailModule();  // takes the time-zone text once
    ~EmailModule() override;

    // The properties ShowProfile reads, each kept as given until changed:
    // - objMailItem: the mail, shared with the caller; its sender, recipients, subject and
    //   dates fill the mapped fields. Null: those fields stay empty.
    // - bSend, bAttachment: whether the mail is being sent and whether it is filed as an
    //   attachment; they choose which of the mail's date fields the user may edit.
    // - bOK: whether the last ShowProfile was accepted (set by it).
    // - strSession: the records session key of the login (not traced or shown).
    // - strFileName: kept for the caller; the form does not read it.
    // - lFilePlanComponentDefinitionID: the record type's id, a number Variant (Short or Long).
    // - strCaption: the form's title, UTF-8.
    std::shared_ptr<MailItem> objMailItem() const { return objMailItem_; }
    void putref_objMailItem(std::shared_ptr<MailItem> mail) { objMailItem_ = std::move(mail); }
    bool bSend() const { return bSend_; }
    void put_bSend(bool v) { bSend_ = v; }
    bool bOK() const { return bOK_; }
    void put_bOK(bool v) { bOK_ = v; }
    bool bAttachment() const { return bAttachment_; }
    void put_bAttachment(bool v) { bAttachment_ = v; }
    const std::string& strSession() const { return strSession_; }
    void put_strSession(std::string v) { strSession_ = std::move(v); }
    const std::string& strFileName() const { return strFileName_; }
    void put_strFileName(std::string v) { strFileName_ = std::move(v); }
    const pvo::com::Variant& lFilePlanComponentDefinitionID() const { return definitionId_; }
    void put_lFilePlanComponentDefinitionID(const pvo::com::Variant& v) { definitionId_ = v; }
    const std::string& strCaption() const { return strCaption_; }
    void put_strCaption(std::string v) { strCaption_ = std::move(v); }

    // Opens a fresh profile form modally and waits for OK, Cancel or the
    // close box. Returns the result XML and sets strClassification to the
    // accepted path when the profile was accepted; else "" and leaves it.
    // Throws pvo::com::ComError when no form can be shown (no display).
    std::string ShowProfile(std::string& strClassification);

private:
    std::shared_ptr<MailItem> objMailItem_;
    bool bSend_ = false;
    bool bOK_ = false;
    bool bAttachment_ = false;
    std::string strSession_;
    std::string strFileName_;
    pvo::com::Variant definitionId_ = pvo::com::Variant::i2(0);
    std::string strCaption_ = "Wendra Profile";
    std::string timeZone_;
};

// Puts EmailModule and its ProgID into platform/com's factory.
PVO_EXPORT void registerClasses();

}  // namespace mabrick
