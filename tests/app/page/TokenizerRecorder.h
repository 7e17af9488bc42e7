/*
 * Turns the tokenizer's callbacks into text that a test can compare with one string. A Recorder
 * built on a parser takes over its element, error and end handlers; they format their events with
 * the shared escaping and position helpers and append them to a list that grows across parses
 * until the caller clears it. Joining that list gives the golden text. The settings helper works
 * independently of the recorder and has to be called before the parse it is meant for.
 */
#pragma once
// Records the event stream of a tag tokenizer as one line per event, for golden comparisons:
//   kind start+length row:column payload
// Texts and data are shown in brackets with control bytes escaped (\n, \r, \t, \xHH).

#include <cstdio>
#include <string>
#include <vector>

#include "app/page/TagTokenizer.h"

namespace tokrec {

// The byte is read as unsigned so that UTF-8 bytes from 128 up fail the `c < 32` test and pass
// through unchanged; a signed char would make them negative and escape them. Byte 1 becomes the
// four characters \x01.
inline std::string escaped(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 32 || c == 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else out += char(c);
    }
    return out;
}

inline std::string where(const TBaseElement& e)
{
    return std::to_string(e.Start) + "+" + std::to_string(e.Length) + " " + std::to_string(e.Row) + ":"
        + std::to_string(e.Column);
}

// The handlers capture `this`, so the recorder must stay alive and in place for as long as the
// parser can call them. Setting one of these handlers afterwards replaces the recorder's, and its
// lines no longer appear.
class Recorder {
public:
    std::vector<std::string> lines;

    explicit Recorder(TCustomTagParser& p)
    {
        p.OnTag = [this](TCustomTagParser&, TTagElement& t, bool&) {
            std::string s = std::string(GetElementName(t.ElementType)) + " " + where(t) + " " + t.Tag;
            for (const std::string& a : t.Attributes)
                s += " {" + escaped(a) + "}";
            if (!t.RawAttributes.empty())
                s += " raw[" + escaped(t.RawAttributes) + "]";
            lines.push_back(s);
        };
        p.OnAttribute = [this](TCustomTagParser&, TAttributeElement& a, bool&) {
            std::string s = "attr " + where(a) + " " + a.Name;
            if (a.IsBoolean) s += " (bool)";
            else s += "=[" + escaped(a.Value) + "]";
            if (a.IsQuoted) s += " quoted";
            if (a.IsEvent) s += " event";
            lines.push_back(s);
        };
        p.OnText = [this](TCustomTagParser&, TTextElement& t, bool&) {
            lines.push_back("text " + where(t) + " [" + escaped(t.Text) + "]" + (t.IsAllWhite ? " white" : ""));
        };
        p.OnData = [this](TCustomTagParser&, TDataElement& d, bool&) {
            lines.push_back(std::string(GetElementName(d.ElementType)) + " " + where(d) + " [" + escaped(d.Data) + "]");
        };
        p.OnError = [this](TCustomTagParser&, TErrorElement& e, bool&) {
            lines.push_back("error " + std::string(GetErrorName(e.ErrorType)) + " " + where(e));
        };
        p.OnParseEnd = [this](TCustomTagParser&, TEndState& e) {
            std::string s = "end " + std::to_string(e.DataLength);
            if (e.DataLength)
                s += " " + std::string(GetElementName(e.ElementType)) + " [" + escaped(e.DataRemaining) + "]";
            lines.push_back(s);
        };
    }

    std::string joined() const
    {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    }
};

// The settings the page parser gives its tokenizer.
inline void usePageSettings(TCustomTagParser& p)
{
    // Each assignment replaces the whole set, defaults included, so filters or elements added
    // before this call are lost.
    p.ComplexFilters = {cfParseAttributes, cfSortAttributes, cfStripQuotes};
    p.Elements = {etASPBlock, etAttribute, etCDATA, etComment, etComplexTag, etCustomTag, etDocType,
        etEndTag, etError, etPercent, etSimpleTag, etScript, etStyle, etTagName, etText, etUndefined,
        etUnknown, etXHTMLTag};
    p.Errors = {erTagConversion, erEndTagEmpty, erTextConversion, erComment, erCommentEmpty, erDocType,
        erDupClose, erNoDocType, erUndefined, erUnterminatedComment, erUnterminatedDocType,
        erUnterminatedEndTag, erUnterminatedStyle, erUnterminatedTag, erUnterminatedUnknown};
    p.TextFilters = {tfPreviousText, tfAllowWhiteSpace};
}

} // namespace tokrec
