// The glue between the page parser and the tag tokenizer: the tokenizer's settings for page
// parsing and its events, handed to the parser's handlers.

#include "app/page/PageParser.h"

#include "app/page/EntityConversion.h"
#include "app/page/TagTokenizer.h"

struct PageParser::Tokenizer {
    TATagParser tokenizer;
};

void PageParser::TokenizerDeleter::operator()(Tokenizer* tokenizer) const
{
    delete tokenizer;
}

// Every reference begins with "&": a text without one is left as it is, at no cost.
bool PageParser::XHtmlToHtml(std::string& text)
{
    return text.find('&') == std::string::npos || ::XHtmlToHtml(text);
}

bool PageParser::translateEntities(std::string& text)
{
    return text.find('&') == std::string::npos || ::translateEntities(text);
}

void PageParser::runTokenizer(std::string_view text)
{
    if (!parser)
        parser.reset(new Tokenizer);
    TATagParser& t = parser->tokenizer;

    // The nodes take each attribute from its own event, in document order; the tag's attribute
    // lines are only asked whether there are any, so they are neither sorted nor kept.
    t.ComplexFilters.add(cfParseAttributes).add(cfStripQuotes).remove(cfSortAttributes).remove(cfTranslateEntities);
    t.KeepAttributeLines = false;
    for (TElementType type : {etASPBlock, etAttribute, etCDATA, etComment, etComplexTag, etCustomTag, etDocType,
                              etEndTag, etError, etPercent, etSimpleTag, etScript, etStyle, etTagName, etText,
                              etUndefined, etUnknown, etXHTMLTag})
        t.Elements.add(type);
    // A text-only parse keeps no tags, so it has no use for the attributes' events either.
    if (m_textOnly)
        t.Elements.remove(etAttribute);
    for (TErrorType type : {erTagConversion, erEndTagEmpty, erTextConversion, erComment, erCommentEmpty, erDocType,
                            erDupClose, erNoDocType, erUndefined, erUnterminatedComment, erUnterminatedDocType,
                            erUnterminatedEndTag, erUnterminatedStyle, erUnterminatedTag, erUnterminatedUnknown})
        t.Errors.add(type);
    // Entities in texts are converted by the parser's handlers, not by the tokenizer.
    t.TextFilters.remove(tfTranslateEntities).remove(tfNormalizeText).add(tfPreviousText).add(tfAllowWhiteSpace);

    t.OnAttribute = [this](TCustomTagParser&, TAttributeElement& a, bool&) {
        ParserOnAttribute(PageAttributeEvent{a.Name, a.Value, a.IsBoolean, a.IsEvent, a.IsQuoted, a.Column, a.Row,
                                             a.Start, a.Length});
    };
    t.OnTag = [this](TCustomTagParser& sender, TTagElement& tag, bool&) {
        ParserOnTag(PageTagEvent{tag.Tag, tag.ElementType, tag.Column, tag.Row, tag.Start, tag.Length,
                                 sender.TagAttributeCount() == 0});
    };
    t.OnText = [this](TCustomTagParser&, TTextElement& text, bool&) {
        ParserOnText(PageTextEvent{text.Text, text.IsAllWhite, text.Column, text.Row, text.Start});
    };
    t.OnData = [this](TCustomTagParser&, TDataElement& data, bool&) {
        ParserOnData(PageDataEvent{data.Data, data.ElementType, data.Column, data.Row, data.Start, data.Length});
    };
    t.OnTitle = [this](TCustomTagParser&, TTextElement& title, bool&) {
        ParserOnTitle(PageTextEvent{title.Text, title.IsAllWhite, title.Column, title.Row, title.Start});
    };
    t.OnParseEnd = [this](TCustomTagParser&, TEndState& end) {
        ParserOnParseEnd(PageEndEvent{end.DataLength, end.DataRemaining});
    };
    // Syntax errors are ignored; attributes are always parsed.
    t.OnError = [](TCustomTagParser&, TErrorElement&, bool&) {};
    t.OnException = [](TCustomTagParser&, const std::string&, bool&) {};
    t.OnParseStart = [](TCustomTagParser&) {};
    t.OnTagName = [](TCustomTagParser&, const std::string&, uint32_t, int, bool&) {};
    t.DoMessages = true;
    t.Content.clear();

    t.ParseString(text);
}
