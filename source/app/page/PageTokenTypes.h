#pragma once
// The element kinds of the tag tokenizer as the page parser sees them.
// (Temporary: replaced by the tokenizer's own header once it is on the branch.)

enum TElementType {
    etASPBlock, etAttribute, etCDATA, etComment, etComplexTag, etCustomTag, etDocType, etEndTag,
    etError, etPercent, etPHP, etSimpleTag, etScript, etStyle, etTagName, etText, etUndefined,
    etUnknown, etXHTMLTag
};
