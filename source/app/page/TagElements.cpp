/*
 * Turns element kinds and error types into their spelled-out names by indexing two constant tables
 * with the enumerator's value; a value past the end of its table gives an empty view.
 */
#include "app/page/TagElements.h"

#include <array>

namespace {
// The order must match TElementType exactly: etCDATA has the value 2 and is the third entry. A new
// enumerator needs its name at the same place and a larger array size.
constexpr std::array<std::string_view, 19> kElementNames = {
    "etASPBlock", "etAttribute", "etCDATA", "etComment", "etComplexTag", "etCustomTag",
    "etDocType", "etEndTag", "etError", "etPercent", "etPHP", "etSimpleTag", "etScript",
    "etStyle", "etTagName", "etText", "etUndefined", "etUnknown", "etXHTMLTag",
};

constexpr std::array<std::string_view, 24> kErrorNames = {
    "erTagIllegalCharacter", "erTagConversion", "erTagEmpty", "erAttributeCharAfterEqual",
    "erAttributeFirstNameChar", "erEndTagCharBefore", "erEndTagCharAfter", "erEndTagEmpty",
    "erTextIllegalChar", "erTextConversion", "erComment", "erCommentEmpty", "erDocType",
    "erDocTypeNotFirst", "erDupClose", "erDupOpen", "erNoDocType", "erUndefined",
    "erUnterminatedComment", "erUnterminatedDocType", "erUnterminatedEndTag",
    "erUnterminatedStyle", "erUnterminatedTag", "erUnterminatedUnknown",
};
} // namespace

std::string_view GetElementName(TElementType type)
{
    return size_t(type) < kElementNames.size() ? kElementNames[type] : std::string_view();
}

std::string_view GetErrorName(TErrorType type)
{
    return size_t(type) < kErrorNames.size() ? kErrorNames[type] : std::string_view();
}
