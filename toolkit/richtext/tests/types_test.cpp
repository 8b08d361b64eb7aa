// Rich-text types, detached objects of every plain type and the copy factory.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "toolkit/design/vkfield.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/vkbutton.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkhrule.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vksection.h"
#include "toolkit/richtext/vktable.h"

namespace {

// Checks the type system under the rich-text objects: which type is a kind of which, which body
// class stands for which type, and what handles accept. The copy tests build a source with
// makeSource, pass it to CreateCopy and compare class, type and bytes of the result. The rest pins
// down error behaviour, above all whether a failure is returned as a status or thrown.
class RTTypes : public Layer {};

TEST_F(RTTypes, KindOfFollowsParentsAndRefusesValuesOutsideTheTable) {
    VkRTTypeInfo info(56);
    std::vector<std::uint32_t> ancestors;
    // The loop starts at 1 and stops below the count because IsKindOf throws outside that range
    // instead of answering false.
    for (std::uint32_t t = 1; t < VKRTTYPE_COUNT; ++t)
        if (info.IsKindOf(t)) ancestors.push_back(t);
    // A type is a kind of itself, so 56 is in its own list.
    EXPECT_EQ(ancestors, (std::vector<std::uint32_t>{1, 2, 47, 55, 56, 76}));
    // 0 is refused as a question although it is allowed as a type, as the object none below shows.
    EXPECT_EQ(thrownBy([&] { info.IsKindOf(0); }), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(thrownBy([&] { info.IsKindOf(106); }), VKERR_OUT_OF_RANGE);
    // 105 is the last value taken and 106 the first one refused.
    EXPECT_EQ(thrownBy([&] { info.Set(105); }), 0u);
    EXPECT_EQ(thrownBy([&] { info.Set(106); }), VKERR_OUT_OF_RANGE);
    VkRTTypeInfo none(0);
    EXPECT_FALSE(none.IsKindOf(VKRTTYPE_OBJECT));
    // Every type but 0 reaches the root.
    for (std::uint32_t t = 1; t < VKRTTYPE_COUNT; ++t) EXPECT_TRUE(VkRTObject::IsTypeOf(t, VKRTTYPE_OBJECT)) << t;
    EXPECT_TRUE(VkRTObject::IsTypeOf(VKRTTYPE_ROOT_CONTAINER, VKRTTYPE_CONTAINER));
    EXPECT_FALSE(VkRTObject::IsTypeOf(VKRTTYPE_ELEMENT, VKRTTYPE_CONTAINER));
}

TEST_F(RTTypes, TypeInfoNeedsAStartedLayer) {
    // Ends the session that the fixture started, so that the constructor below runs without a
    // layer.
    session_.reset();
    EXPECT_EQ(thrownBy([] { VkRTTypeInfo info(3); }), VKERR_NOT_INITIALIZED);
}

// The tree's walks take a body as a container through AsBaseContainer and AsContainer,
// and as a text run through AsStylizedText, in place of dynamic_cast: every body class, the derived ones
// included, must answer as the cast does.
TEST_F(RTTypes, EveryBodyClassAnswersAsAContainerOrRunExactlyWhenTheCastWould) {
    // make builds a fresh body for each case, and container states the expected answer
    // independently of the cast.
    struct KindCase {
        const char* name;
        std::function<VkRTObjectBody*()> make;
        bool container;
    };
    const KindCase cases[] = {
        {"object", [] { return new VkRTObjectBody(std::uint16_t(0)); }, false},
        {"paragraph definition", [] { return new VkPABDefinitionBody(); }, false},
        {"base container", [] { return new VkRTBaseContainerBody(std::uint16_t(0)); }, true},
        {"element", [] { return new VkRTElementBody(0); }, true},
        {"container", [] { return new VkRTContainerBody(0); }, true},
        {"composite container", [] { return new VkCompositeContainerBody(); }, true},
        {"text run", [] { return new VkStylizedTextBody(VkString("abc")); }, true},
        {"section", [] { return new VkSectionBody(VkString("Title"), false); }, true},
        {"table", [] { return new VkTableBody(); }, true},
        {"table cell", [] { return new VkTableCellBody(); }, true},
        {"hotspot", [] { return new VkHotspotBody(0xFFA9, 4, 0); }, true},
        {"button", [] { return new VkButtonBody(); }, true},
        {"graphic", [] { return new VkGraphicBody(); }, true},
        {"horizontal rule", [] { return new VkHorizontalRuleBody(720.0, 20.0); }, true},
        {"form field", [] { return new VkFormFieldBody(52); }, true},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle takes the new body, so the test has no delete of its own and works with the
        // borrowed pointer below.
        VkRTObject object(c.make());
        VkRTObjectBody* body = object.GetRTObjectBody();
        ASSERT_NE(body, nullptr);
        // Comparing pointers and not just null against non-null also catches an override that
        // hands out the wrong object.
        EXPECT_EQ(VkRTContainerBodyOf(body), dynamic_cast<VkRTBaseContainerBody*>(body));
        // The first comparison would still hold if a class lost its container base and the
        // override went with it; the fixed flag notices that.
        EXPECT_EQ(VkRTContainerBodyOf(body) != nullptr, c.container);
        EXPECT_EQ(body->AsStylizedText(), dynamic_cast<VkStylizedTextBody*>(body));
        EXPECT_EQ(body->AsContainer(), dynamic_cast<VkRTContainerBody*>(body));
    }
    EXPECT_EQ(VkRTContainerBodyOf(nullptr), nullptr);
}

// A detached source body of the given type with a one-record payload.
VkRTObject makeSource(std::uint32_t type) {
    // Goes from the narrow kind to the wide one. Form field bodies are containers too, so testing
    // for containers first could give a field the wrong body class.
    VkRTObjectBody* body;
    if (VkRTObject::IsTypeOf(type, VKRTTYPE_FORM_FIELD)) {
        auto* field = new VkFormFieldBody(type);
        // Drops the companion records so that the 6 bytes written below are the whole size, which
        // the copy test relies on.
        field->ClearCompanionRecords();
        body = field;
    } else if (VkRTObject::IsTypeOf(type, VKRTTYPE_CONTAINER)) body = new VkRTContainerBody(0);
    else if (VkRTObject::IsTypeOf(type, VKRTTYPE_TREE_OBJECT)) body = new VkRTElementBody(0);
    else body = new VkRTObjectBody(std::uint16_t(0));
    // The general body classes stand in for many types, so the wanted type is set after
    // construction.
    body->SetType(type);
    // Word-form header with length 6, followed by two payload bytes that let a test see whether
    // more than the header was copied.
    const unsigned char record[6] = {0x2A, 0xFF, 6, 0, 'x', 'y'};
    body->WriteBytes(sizeof record, record, 0);
    return VkRTObject(body);
}

// One row of the factory test: the type of the source, the type its copy should end with, and the
// class that should hold it.
struct CopyCase {
    std::uint32_t type;
    std::uint32_t copyType;  // the type the copy ends with; 0: the copy is refused
    VKCLASSID bodyClass;
};

TEST_F(RTTypes, TheFactoryPicksTheBodyOfTheFirstRowTheSourceIsOf) {
    const VKSTATUS notBuilt = 0xC0000004u;
    // Most types survive the copy. 27, 38 and 83 are caught by the general container row and come
    // out as plain containers of type 6.
    const CopyCase cases[] = {
        {37, 37, VKCLASSID_RTOBJECTBODY},         {65, 65, VKCLASSID_RTOBJECTBODY},
        {66, 66, VKCLASSID_RTOBJECTBODY},         {68, 68, VKCLASSID_RTOBJECTBODY},
        {70, 70, VKCLASSID_RTOBJECTBODY},         {74, 74, VKCLASSID_RTOBJECTBODY},
        {75, 75, VKCLASSID_RTOBJECTBODY},         {18, 18, VKCLASSID_RTOBJECTBODY},
        {63, 63, VKCLASSID_HORIZONTALRULEBODY},   {84, 84, VKCLASSID_RTOBJECTBODY},
        {94, 94, VKCLASSID_RTOBJECTBODY},         {103, 103, VKCLASSID_RTOBJECTBODY},
        {3, 3, VKCLASSID_RTELEMENTBODY},          {46, 46, VKCLASSID_RTELEMENTBODY},
        {47, 47, VKCLASSID_FORMFIELDBODY},        {56, 56, VKCLASSID_FORMFIELDBODY},
        {6, 6, VKCLASSID_RTCONTAINERBODY},        {27, 6, VKCLASSID_RTCONTAINERBODY},
        {38, 6, VKCLASSID_RTCONTAINERBODY},       {83, 6, VKCLASSID_RTCONTAINERBODY},
        {4, 4, VKCLASSID_COMPOSITECONTAINERBODY}, {42, 42, VKCLASSID_RTLINKBODY},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.type);
        VkRTObject source = makeSource(c.type);
        VkRTObject copy;
        VKSTATUS status = copy.CreateCopy(source, 0);
        if (c.copyType == 0) {
            EXPECT_EQ(status, notBuilt);
            EXPECT_TRUE(copy.IsNull());
            continue;
        }
        ASSERT_EQ(status, 0u);
        EXPECT_EQ(copy.GetRTObjectBody()->GetClassID(), c.bodyClass);
        EXPECT_EQ(copy.GetType(), c.copyType);
        // The copy needs a body of its own; a shared one would pass the size and byte checks as
        // well.
        EXPECT_NE(copy.GetRTObjectBody(), source.GetRTObjectBody());
        EXPECT_EQ(copy.GetSize(), 6u);
        unsigned char bytes[6] = {};
        ASSERT_EQ(copy.GetRTObjectBody()->ReadBytes(6, bytes, 0), 0u);
        // Byte 5 is the last of the payload, so it proves that the record arrived whole.
        EXPECT_EQ(bytes[5], 'y');
        EXPECT_TRUE(copy.IsModified());
    }
}

TEST_F(RTTypes, TypesWithoutARowAreRefused) {
    // A type is refused when neither it nor an ancestor has a row. That says nothing about the
    // types below it: 56 is a kind of 76, which is refused here, and is still copied.
    for (std::uint32_t type : {1u, 2u, 9u, 25u, 64u, 76u, 104u, 105u}) {
        VkRTObject source = makeSource(type);
        VkRTObject copy;
        EXPECT_EQ(copy.CreateCopy(source, 0), VKERR_WRONG_SITUATION) << type;
    }
}

TEST_F(RTTypes, CopiesOfNullAndCharacterHandlesAndOfAFieldKeepItsName) {
    VkRTObject copy = makeSource(37);
    // Copying a null handle succeeds and empties the target, which held an object of type 37 until
    // then.
    EXPECT_EQ(copy.CreateCopy(VkRTObject(), 0), 0u);
    EXPECT_TRUE(copy.IsNull());

    VkRTObject run = makeSource(7);
    VkRTObject character;
    // The handle now stands for one character of the run and not for the run, which is why its
    // type, its size and its copying differ from those of the run.
    character.SetCharacter(run.GetRTObjectBody(), 3);
    EXPECT_EQ(character.GetType(), VKRTTYPE_CHAR);
    EXPECT_EQ(copy.CreateCopy(character, 0), VKERR_INAPPROPRIATE);
    EXPECT_EQ(character.GetSize(), 0u);
    EXPECT_TRUE(character.IsValid());
    EXPECT_EQ(thrownBy([&] { character.SetOffset(0); }), 0xC0000026u);
    EXPECT_EQ(thrownBy([&] { copy.SetOffset(4); }), 0xC0000026u);
    // The kind of handle is checked before the pointer, otherwise the null argument would decide
    // the status.
    EXPECT_EQ(character.GetText(nullptr), VKERR_WRONG_SITUATION);

    VkRTObject field(new VkFormFieldBody(VkString("Subject"), 52));
    ASSERT_EQ(copy.CreateCopy(field, 0), 0u);
    // The cast checks that the copy has the field class; the general body pointer would not give
    // access to the field name.
    auto* body = dynamic_cast<VkFormFieldBody*>(copy.GetRTObjectBody());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(VkStringCompare(body->GetFieldName(), VkString("Subject"), 0), 0);
}

// Assignment checks the kind of object it is given, construction from an object does not.
TEST_F(RTTypes, HandlesCheckTheTypeOfWhatTheyAreGiven) {
    VkRTObject plain = makeSource(37);
    VkRTObject run = makeSource(7);
    VkRTObject element = makeSource(46);
    VkRTContainer container;
    EXPECT_EQ(thrownBy([&] { container = run; }), 0u);
    // The handle takes on the object as it is: type 7 is a kind of container and remains 7.
    EXPECT_EQ(container.GetType(), 7u);
    EXPECT_EQ(thrownBy([&] { container = element; }), 0xC0000023u);
    VkRTElement leaf;
    EXPECT_EQ(thrownBy([&] { leaf = element; }), 0u);
    EXPECT_EQ(thrownBy([&] { leaf = plain; }), 0xC0000023u);
    VkCompositeData raw;
    EXPECT_EQ(thrownBy([&] { raw = element; }), 0xC0000023u);
    // Construction from an object shares without a test.
    VkRTElement shared(plain);
    EXPECT_EQ(shared.GetRTObjectBody(), plain.GetRTObjectBody());
    // An object that got in without a test is caught here, when the body is asked for with its
    // check.
    EXPECT_EQ(thrownBy([&] { plain.GetCheckedBody(); }), 0xC0000023u);
    EXPECT_EQ(element.GetCheckedBody(), element.GetRTObjectBody());
}

TEST_F(RTTypes, HandlesWithoutBodyReportNotInitialized) {
    VkRTObject none;
    VkRTObject out;
    EXPECT_EQ(none.GetParent(&out), VKERR_NOT_INITIALIZED_OBJECT);
    // GetParent looks at its argument before it looks at its own body; GetText below does it the
    // other way round, so the same null pointer gives another status.
    EXPECT_EQ(none.GetParent(nullptr), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(none.InsertAfter(out), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(none.GetText(nullptr), VKERR_NOT_INITIALIZED_OBJECT);
    // Methods that return a value throw where the ones above return a status.
    EXPECT_EQ(thrownBy([&] { none.GetType(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(thrownBy([&] { none.GetSize(); }), VKERR_NOT_INITIALIZED_OBJECT);
    // IsValid can be asked of an empty handle: it answers false and does not throw.
    EXPECT_FALSE(none.IsValid());
    VkRTContainer container;
    EXPECT_EQ(thrownBy([&] { container.AllocatePABID(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(container.GetField(VkString("a"), nullptr), VKERR_NOT_INITIALIZED_OBJECT);
}

}  // namespace
