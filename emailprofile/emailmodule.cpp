/*
 * Runs one modal profile form for a caller that has set the module's properties beforehand.
 * ShowProfile copies those properties into a new form, builds it, seeds the classification, and
 * copies the outcome back after the form closes. registerClasses makes the module creatable by
 * class id and ProgID.
 */
#include "emailprofile/emailmodule.h"

#include <QLineEdit>

#include "emailprofile/form.h"
#include "emailprofile/utils.h"
#include "platform/com/comerror.h"
#include "platform/ui/ui.h"

namespace mabrick {

EmailModule::EmailModule() : timeZone_(GetTimeZoneName()) {}

EmailModule::~EmailModule() = default;

std::string EmailModule::ShowProfile(std::string& strClassification) {
    pvo::ui::UiCall ui;
    if (!ui.ok()) throw pvo::com::ComError(E_FAIL, "The profile form cannot be shown: " + ui.error(), "Mabrick");
    std::string result;
    {
        // The inner block destroys the form before ui, which was constructed first and has to
        // outlast it.
        ProfileForm form;
        form.strTimeZone = timeZone_;
        // The form gets a plain pointer; objMailItem_ keeps its share of the mail during the call.
        form.objMailItem = objMailItem_.get();
        form.bSend = bSend_;
        form.bAttachment = bAttachment_;
        form.strSession = strSession_;
        form.strFileName = strFileName_;
        form.lFilePlanComponentDefinitionID = definitionId_;
        form.setCaption(strCaption_);  // builds the form
        if (!form.buildFailure().empty()) {
            // An empty form must not be offered for acceptance: the user learns why, the caller gets the failure.
            pvo::ui::messageBox(nullptr, form.buildFailure(), strCaption_, pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
            bOK_ = false;
            throw pvo::com::ComError(E_FAIL, form.buildFailure(), "Mabrick");
        }
        form.strClassification = strClassification;
        // The text is set only after setCaption has built the form, and the control is still
        // checked for null.
        if (form.ctlTextClassification != nullptr)
            form.ctlTextClassification->setText(QString::fromStdString(strClassification));
        form.runModal();
        bOK_ = form.bOK;
        if (form.bOK && form.strResultXml.empty()) {
            // The form refuses to close so; a caller must never take an empty profile as accepted.
            bOK_ = false;
            throw pvo::com::ComError(E_FAIL, "The profile form gave an empty profile", "Mabrick");
        }
        if (form.bOK) {
            strClassification = form.strClassification;
            result = form.strResultXml;
        }
    }
    return result;
}

void registerClasses() {
    // The factory lambda makes a new module on each call, so properties set on one instance don't
    // reach another.
    pvo::com::registerClass(kEmailModuleClsid, [] { return std::make_shared<EmailModule>(); });
    pvo::com::registerProgId(kEmailModuleProgId, kEmailModuleClsid);
}

}  // namespace mabrick
