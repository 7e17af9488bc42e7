/*
 * Builds named byte strings, runs one through the parser under one of five settings and reports
 * the first broken rule as text. corpus supplies the inputs; parseAndCheck handles one input and
 * variant by letting configure set up a new parser, attaching a Checker to its events, parsing,
 * and then trying the entity conversions on the same bytes. The Checker has to be attached before
 * the parse and must live until it ends, because the handlers write their findings into it.
 */
#pragma once
// Hostile inputs for the tag tokenizer and the checks every parse of them must pass. Shared by
// the page_tests replay (which also runs under AddressSanitizer) and by the fuzzing check.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/page/EntityConversion.h"
#include "app/page/TagTokenizer.h"

namespace hostile {

// bytes may contain NUL characters, so its size decides where the input ends.
struct Input {
    std::string name;
    std::string bytes;
};

inline std::vector<Input> corpus(int randomBuffers = 3000)
{
    std::vector<Input> out;
    const std::string letters2mb(2u << 20, 'k');
    out.push_back({"end-tag-2mb", "</" + letters2mb});
    out.push_back({"end-tag-2mb-closed", "<p>x</" + letters2mb + ">tail"});
    out.push_back({"attribute-300kb", "<a title=\"" + std::string(300000, 'v') + "\" href=x>t</a>"});
    out.push_back({"attribute-300kb-unterminated", "<a title=\"" + std::string(300000, 'v')});
    out.push_back({"data-uri-100kb", "<img src=data:image/png;base64," + std::string(100000, 'Q') + ">"});
    out.push_back({"name-300kb", "<a " + std::string(300000, 'n') + "=1 " + std::string(300000, 'm') + ">"});
    out.push_back({"tag-name-300kb", "<" + std::string(300000, 't') + " a=b>"});
    // Each round adds 11 bytes with characters of one to four bytes, so cuts at a power of two
    // fall at varying places in the pattern, also within a character.
    out.push_back({"text-1mb-utf8", "<p>" + [] {
        std::string s;
        while (s.size() < (1u << 20))
            s += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
        return s;
    }() + "</p>"});
    out.push_back({"comment-unterminated", "<!--" + std::string(1u << 20, '-')});
    out.push_back({"script-unterminated", "<script>" + std::string(1u << 20, '<')});
    // Each piece stops one letter short of the closing tag name, so a search for the end of the
    // style has to start matching and give up 100000 times.
    out.push_back({"style-many-end-starts", "<style>" + [] {
        std::string s;
        for (int k = 0; k < 100000; ++k)
            s += "</styl";
        return s;
    }()});
    out.push_back({"cdata-brackets", "<![CDATA[" + std::string(100000, ']')});
    out.push_back({"opens-1mb", std::string(1u << 20, '<')});
    out.push_back({"closes-1mb", std::string(1u << 20, '>')});
    out.push_back({"quotes-1mb", "<a b=" + std::string(1u << 20, '"')});
    out.push_back({"amp-chain", "<p>&#38;" + [] {
        std::string s;
        for (int k = 0; k < 100000; ++k)
            s += "#38;";
        return s;
    }() + "#233;</p>"});
    // The lengths are given because a string built from the bare literal would stop at the first
    // NUL. Here they add up as 3 + 3 + 1 + 3 + 4 = 14.
    out.push_back({"nul-in-text", std::string("<p>one\0two</p>", 14)});
    out.push_back({"nul-first", std::string("\0<p>", 4)});
    out.push_back({"nul-in-tag", std::string("<a href=\"\0\">", 12)});
    out.push_back({"nul-after-open", std::string("<\0p>", 4)});
    out.push_back({"nul-utf16-looking", std::string("<\0p\0>\0x\0", 8)});
    out.push_back({"nul-entity", std::string("&#\0;", 4)});
    out.push_back({"asp-in-quotes-unterminated", "<p x=\"<%" + std::string(100000, '%')});
    out.push_back({"php", "<?php " + std::string(100000, '?')});

    // A fixed seed and plain remainders, not a library distribution, give the same buffers in
    // every run, so a name such as random-17 is enough to find the bytes again.
    std::mt19937 rng(20240601);
    // The brackets, quotes and ampersand are listed three times so that they come up more often.
    // The last three bytes are drawn singly and can therefore form broken UTF-8.
    const char alphabet[] = "<>\"'&<>\"'&<>\"'&#;=/!-?% \tab\n[]%x\xC3\xA9\x81";
    // Leaves out the terminator of the literal; NULs are put in on purpose below, one in every
    // tenth buffer.
    const size_t alphabetSize = sizeof alphabet - 1;
    for (int k = 0; k < randomBuffers; ++k) {
        // The length runs from 1 to 256; it must not be 0, as it is also a divisor below.
        size_t len = 1 + rng() % 256;
        std::string s;
        s.reserve(len);
        for (size_t i = 0; i < len; ++i)
            s += alphabet[rng() % alphabetSize];
        if (k % 10 == 0)
            s[rng() % len] = '\0';
        out.push_back({"random-" + std::to_string(k), s});
    }
    return out;
}

inline bool isValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The leading bits give the length: 0xC3 shifted right by 5 is 6, so two bytes. A
        // continuation byte in first place, such as 0x81, gives 0 and is refused.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// The settings a variant number selects: the page parser's, the defaults, scan only, entity
// translation everywhere, raw attributes.
inline void configure(TCustomTagParser& p, unsigned variant)
{
    // Variants repeat after five, so 7 selects the same settings as 2. The cases set only what
    // they need and count on a newly built parser for the rest.
    switch (variant % 5) {
    case 0:
        p.ComplexFilters = {cfParseAttributes, cfSortAttributes, cfStripQuotes};
        p.Elements = {etASPBlock, etAttribute, etCDATA, etComment, etComplexTag, etCustomTag, etDocType,
            etEndTag, etError, etPercent, etSimpleTag, etScript, etStyle, etTagName, etText, etUndefined,
            etUnknown, etXHTMLTag, etPHP};
        // Adds the error kinds by value up to and including erUnterminatedUnknown, so a kind
        // declared after it would stay out.
        for (int k = 0; k <= erUnterminatedUnknown; ++k)
            p.Errors.add(TErrorType(k));
        p.TextFilters = {tfPreviousText, tfAllowWhiteSpace};
        break;
    case 1:
        break;
    case 2:
        p.VirtualMode = true;
        p.Elements.add(etError).add(etAttribute);
        break;
    case 3:
        p.TextFilters = {tfTranslateEntities, tfNormalizeText};
        p.ComplexFilters = {cfParseAttributes, cfTranslateEntities};
        p.Elements.add(etAttribute).add(etComment).add(etScript).add(etStyle).add(etCDATA);
        break;
    default:
        p.ComplexFilters = {};
        p.Elements.add(etUnknown).add(etDocType);
        break;
    }
}

// Installs handlers that check every event; `problem` gets the first fault found.
class Checker {
public:
    std::string problem;
    // Goes on counting after a fault. The end of the parse is not counted, as its handler does not
    // call check.
    size_t events = 0;

    // The handlers keep this and a reference to p, so both must stay in place while the parser
    // runs. With utf8Input false the character checks are skipped, because broken input may well
    // give broken pieces.
    Checker(TCustomTagParser& p, bool utf8Input)
    {
        auto check = [this, &p](const TBaseElement& e, const char* kind) {
            ++events;
            if (!problem.empty())
                return;
            // The sum is formed in 64 bits so that a large start and length cannot overflow and
            // slip past the comparison.
            if (e.Start < 0 || e.Length < 0 || int64_t(e.Start) + e.Length > int64_t(p.ContentSize()))
                problem = std::string(kind) + " outside the text";
            else if (e.Row < 1 || e.Column < 0)
                problem = std::string(kind) + " with a bad row or column";
        };
        auto text = [this, utf8Input](const std::string& s, const char* kind) {
            if (problem.empty() && utf8Input && !isValidUtf8(s))
                problem = std::string(kind) + " splits a UTF-8 character";
        };
        p.OnTag = [check, text](TCustomTagParser&, TTagElement& t, bool&) {
            check(t, "tag");
            text(t.Tag, "tag name");
            for (const std::string& a : t.Attributes)
                text(a, "attribute line");
        };
        p.OnAttribute = [check, text](TCustomTagParser&, TAttributeElement& a, bool&) {
            check(a, "attribute");
            text(a.Value, "attribute value");
        };
        p.OnText = [this, check, text](TCustomTagParser& sender, TTextElement& t, bool&) {
            check(t, "text");
            text(t.Text, "text");
            // Filtered runs go through the text buffer; unfiltered ones are delivered whole.
            if (!sender.TextFilters.empty() && t.Text.size() > TCustomTagParser::TextBufferLimit && problem.empty())
                problem = "text over the buffer limit";
        };
        p.OnData = [check, text](TCustomTagParser&, TDataElement& d, bool&) {
            check(d, "data");
            text(d.Data, "data");
        };
        p.OnError = [check](TCustomTagParser&, TErrorElement& e, bool&) { check(e, "error"); };
        p.OnParseEnd = [this, text](TCustomTagParser&, TEndState& e) {
            text(e.DataRemaining, "end state");
            // The sign is tested before the cast, which would turn a negative length into a huge
            // one.
            if (problem.empty() && (e.DataLength < 0 || size_t(e.DataLength) != e.DataRemaining.size()))
                problem = "end state length";
        };
    }
};

// Parses `bytes` with one variant and checks the events; returns the first fault or "".
inline std::string parseAndCheck(const std::string& bytes, unsigned variant, bool viaPointer)
{
    TATagParser p;
    configure(p, variant);
    const bool utf8 = isValidUtf8(bytes) && bytes.find('\0') == std::string::npos;
    // Input that is not valid UTF-8, contains a NUL or goes in by pointer is checked for positions
    // and sizes but not for split characters.
    Checker checker(p, utf8 && !viaPointer);
    // An abort ends only the parse: faults noted before it still count, and the conversions below
    // still run.
    try {
        if (viaPointer)
            p.ParsePointer(bytes.data(), int(bytes.size()));
        else
            p.ParseString(bytes);
    } catch (const EParseAbort&) {
        // input errors (an empty text) are expected answers, not faults
    }
    if (!checker.problem.empty())
        return checker.problem;
    // The conversions get the raw bytes, independent of the parse. Without an & there can be no
    // reference, so such a text must come back unchanged.
    std::string text = bytes;
    XHtmlToHtml(text);
    translateEntities(text);
    if (bytes.find('&') == std::string::npos && text != bytes)
        return "entity conversion changed a text without references";
    if (utf8 && !isValidUtf8(text))
        return "entity conversion broke UTF-8";
    return {};
}

} // namespace hostile
