// The base markers of a written page are replaced in place; the result must be the text a plain
// copy with each marker replaced gives, whether the insert is shorter, as long or longer.

#include "app/page/RawPageWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page/PageMarkup.h"

namespace {

struct MarkersCase {
    const char* name;
    std::vector<std::string> pieces; // the text between the markers: markers = pieces - 1
    std::string insert;
};

// The text made of `pieces` joined by `joint`, with the positions where each joint begins.
std::string join(const std::vector<std::string>& pieces, std::string_view joint, std::vector<size_t>* positions)
{
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            if (positions)
                positions->push_back(text.size());
            text += joint;
        }
        text += pieces[i];
    }
    return text;
}

TEST(BaseMarkersTest, ReplacedInPlaceAsACopyWould)
{
    const std::string longInsert = "<base href=\"http://example.com/\"><style>.hrwick_c{}</style>";
    const MarkersCase cases[] = {
        {"no marker", {"<html><body>text</body></html>"}, longInsert},
        {"one marker, longer insert", {"<html><head>", "</head><body>x</body></html>"}, longInsert},
        {"one marker, removed", {"<html><head>", "</head></html>"}, ""},
        {"one marker, shorter insert", {"<head>", "</head>"}, "<b>"},
        {"one marker, as long", {"a", "b"}, std::string(pagemarkup::kBaseMarker.size(), 'x')},
        {"marker first and last", {"", "middle", ""}, longInsert},
        {"markers side by side, removed", {"a", "", "", "z"}, ""},
        {"markers side by side, longer", {"a", "", "", "z"}, longInsert},
        {"many markers, shorter", {"1", "22", "333", "4444", "55555", "666666"}, "#"},
        {"many markers, longer", {"1", "22", "333", "4444", "55555", "666666"}, longInsert},
    };
    for (const MarkersCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> positions;
        std::string text = join(c.pieces, pagemarkup::kBaseMarker, &positions);
        ASSERT_EQ(positions.size(), c.pieces.size() - 1);
        replaceBaseMarkers(text, positions, c.insert);
        EXPECT_EQ(text, join(c.pieces, c.insert, nullptr));
    }
}

} // namespace
