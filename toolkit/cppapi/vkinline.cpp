// HTML attributes of rich-text and design objects.

#include "toolkit/cppapi/vkinline.h"

// Copies the signature as it stands, even when SetSignature has changed it from kSignature. A new
// field has to be added here, in the assignment and in Clear.
VkHTMLTags::VkHTMLTags(const VkHTMLTags& other)
    : VkTamselClass(other),
      Signature(other.Signature),
      IdTag(other.IdTag),
      ClassTag(other.ClassTag),
      StyleTag(other.StyleTag),
      TitleTag(other.TitleTag),
      HTMLCode(other.HTMLCode),
      Name(other.Name) {}

VkHTMLTags& VkHTMLTags::operator=(const VkHTMLTags& other) {
    if (this != &other) {
        VkTamselClass::operator=(other);
        Signature = other.Signature;
        Name = other.Name;
        IdTag = other.IdTag;
        ClassTag = other.ClassTag;
        StyleTag = other.StyleTag;
        TitleTag = other.TitleTag;
        HTMLCode = other.HTMLCode;
    }
    return *this;
}

// The default constructor runs this too, so a cleared object equals a new one, signature included.
void VkHTMLTags::Clear() {
    Signature = kSignature;
    IdTag = ClassTag = StyleTag = TitleTag = HTMLCode = Name = VkString();
}
