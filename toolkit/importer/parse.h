#pragma once
// The import's parser (not installed). A file is read twice: the first reading checks it
// whole (well-formed, valid when asked, nested at most kMaxDepth deep, entity text within
// the bound) and keeps nothing; the second builds the tree one unit at a time (each child
// of a "database" root, else the root itself), hands each unit over once it is complete
// and frees it before the next. The tree a unit sees (tree.h) holds what a whole-file DOM
// parse would give it: the same elements, attributes, texts, comments and instructions.

#include <cstdint>
#include <memory>
#include <vector>

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/InputSource.hpp>

#include "platform/export.h"
#include "platform/xml/entitybound.h"
#include "toolkit/importer/tree.h"

namespace pymimport {

class PVO_EXPORT UnitParser : public XERCES_CPP_NAMESPACE::XercesDOMParser {
public:
    using InputSource = XERCES_CPP_NAMESPACE::InputSource;

    // What the building reading hands over.
    struct Sink {
        virtual ~Sink() = default;
        // The root's start tag was read (its attributes, none of its children); true when
        // its children are the units.
        virtual bool rootStarted(DOMElement* root) = 0;
        virtual void unit(DOMElement* unit) = 0;
        // The root is complete; when its children were units, it has none left.
        virtual void rootEnded(DOMElement* root) = 0;
    };

    // sink null: the checking reading, which builds nothing.
    explicit UnitParser(Sink* sink);
    ~UnitParser() override;

    // A source whose bytes are counted for entity references on their way to the parser;
    // owns the inner one when adopt is set.
    InputSource* counted(InputSource* inner, bool adopt);

    // The line the element's start tag ends on, while its unit is being handed over; 0
    // when unknown.
    std::uint32_t lineOf(const DOMNode* element) const;
    // The checking reading's finding: a database root's "sharedfield" child after a
    // child that is read after the shared fields, or a "subform" child after one that is
    // read after the subforms.
    bool lateSharedFields() const { return lateSharedFields_; }
    bool lateSubforms() const { return lateSubforms_; }
    // And the number of its notes, documents and design elements, for a progress display.
    std::uint32_t unitCount() const { return unitCount_; }

    [[noreturn]] void refuse(const char16_t* why);
    void checkBound();
    pvo::xml::EntityBound& bound() { return bound_; }

    void startElement(const XERCES_CPP_NAMESPACE::XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix,
                      const XERCES_CPP_NAMESPACE::RefVectorOf<XERCES_CPP_NAMESPACE::XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
    void endElement(const XERCES_CPP_NAMESPACE::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override;
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void docComment(const XMLCh* const comment) override;
    void docPI(const XMLCh* const target, const XMLCh* const data) override;
    void entityDecl(const XERCES_CPP_NAMESPACE::DTDEntityDecl& entityDecl, const bool isPEDecl,
                    const bool isIgnored) override;
    void startEntityReference(const XERCES_CPP_NAMESPACE::XMLEntityDecl& entDecl) override;
    void startAttList(const XERCES_CPP_NAMESPACE::DTDElementDecl& elemDecl) override;
    void endIntSubset() override;

    // The root of a reading whose root holds no units, once the reading is done; for tests.
    DOMElement* root() const { return root_; }

private:
    // Text, comments and instructions between the units are not kept.
    bool skipContent() const { return !sink_ || (unitsBelow_ && depth_ == 1); }
    std::uint32_t line() const;
    DOMElement* makeElement(const XERCES_CPP_NAMESPACE::XMLElementDecl& decl, unsigned int urlId, const XMLCh* prefix,
                            const XERCES_CPP_NAMESPACE::RefVectorOf<XERCES_CPP_NAMESPACE::XMLAttr>& attributes,
                            XMLSize_t count);
    const char16_t* uriOf(unsigned int id);
    void endUnit();

    Sink* sink_;
    pvo::xml::EntityBound bound_;
    std::size_t depth_ = 0;
    std::size_t expanded_ = 0;  // characters entity expansion added in content
    bool rootSeen_ = false;
    bool unitsBelow_ = false;
    // The checking reading's walk of a database root's children.
    bool rootIsDatabase_ = false;
    int databaseStage_ = 0;
    bool readLater_ = false;
    bool readAfterSubforms_ = false;
    bool lateSharedFields_ = false;
    bool lateSubforms_ = false;
    std::uint32_t unitCount_ = 0;
    // The building reading: each unit is built in an arena of its own.
    TreeBuilder tree_;
    DOMNode* current_ = nullptr;
    DOMElement* root_ = nullptr;
    std::vector<const char16_t*> uris_;  // by the scanner's id, null until asked
};

// The stage of a database root's children: "databaseinfo" may come first, then "acl",
// then the rest. Returns the stage after the child.
int databaseChildStage(int stage, const char16_t* name);

}  // namespace pymimport
