#include "testsupport/groupwarefixture.h"

#include <cstdio>

#include "toolkit/cppapi/vktext.h"

namespace testsupport {

namespace {

std::string describe(const std::string& step, unsigned status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", status);
    return step + " failed with " + hex;
}

void check(const std::string& step, VKSTATUS status) {
    if (status)
        throw GroupwareFixtureError(step, status);
}

VkString gmbcs(const std::string& s) {
    return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size()));
}

}  // namespace

GroupwareFixtureError::GroupwareFixtureError(const std::string& step, unsigned s)
    : std::runtime_error(describe(step, s)), status(s) {}

void buildDatabase(VkTamselSession& session, const GroupwareDatabase& spec, VkDatabase* open) {
    VkThrowModeScope off(false);
    VkDatabase db;
    check("create " + spec.path, session.CreateDatabase(gmbcs(spec.path), VkString(), &db));
    if (!spec.title.empty())
        check("title of " + spec.path, db.SetTitle(gmbcs(spec.title)));
    if (!spec.categories.empty()) {
        VkText list;
        for (const std::string& c : spec.categories)
            list.Append(gmbcs(c));
        check("categories of " + spec.path, db.SetCategories(list));
    }
    if (!spec.templateName.empty())
        check("template name of " + spec.path, db.SetTemplateName(gmbcs(spec.templateName)));
    if (!spec.designTemplateName.empty())
        check("design template name of " + spec.path, db.SetDesignTemplateName(gmbcs(spec.designTemplateName)));
    if (open)
        *open = db;
    else
        check("close " + spec.path, db.Close());
}

}  // namespace testsupport
