// Builds the 16384-byte character set file from its text source.
//
//   nimbrel-chargen GLYPHS.txt CharData
//
// The source holds one block per character: a line "glyph N" (decimal code,
// anything after it is a name), then the glyph's eight lines, top line first,
// each eight characters of '#' (pixel set) or '.' (clear). Lines starting with
// ';' are comments; blank lines separate blocks. Codes without a block stay
// blank. In the output, glyph N occupies bytes N*64 .. N*64+63 and byte
// row*8+column is 0xFF for a set pixel, row 0 being the glyph's bottom line.

#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr int GlyphCount = 256;
constexpr int GlyphSide = 8;
using CharacterSet = std::array<uint8_t, GlyphCount * GlyphSide * GlyphSide>;

struct Source {
    std::istream& in;
    const std::string& name;
    int lineNumber = 0;

    bool next(std::string& line) {
        while (std::getline(in, line)) {
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] != ';') return true;
        }
        return false;
    }
    bool fail(const std::string& message) const {
        std::cerr << name << ":" << lineNumber << ": " << message << "\n";
        return false;
    }
};

bool parseHeader(Source& source, const std::string& line, int& code) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword >> code) || keyword != "glyph") return source.fail("expected \"glyph N\"");
    if (code < 0 || code >= GlyphCount) return source.fail("character code out of range");
    return true;
}

bool parseGlyph(Source& source, int code, CharacterSet& set) {
    for (int textLine = 0; textLine < GlyphSide; ++textLine) {
        std::string line;
        if (!source.next(line)) return source.fail("glyph ends early");
        if (line.size() != GlyphSide) return source.fail("a glyph line has eight columns");
        const int row = GlyphSide - 1 - textLine;  // the first text line is the top row
        for (int column = 0; column < GlyphSide; ++column) {
            const char c = line[column];
            if (c != '#' && c != '.') return source.fail("glyph lines hold only '#' and '.'");
            set[code * 64 + row * GlyphSide + column] = c == '#' ? 0xFF : 0x00;
        }
    }
    return true;
}

bool parse(std::istream& in, const std::string& name, CharacterSet& set) {
    Source source{in, name};
    std::array<bool, GlyphCount> seen{};
    for (std::string line; source.next(line);) {
        int code = 0;
        if (!parseHeader(source, line, code)) return false;
        if (seen[code]) return source.fail("glyph defined twice");
        seen[code] = true;
        if (!parseGlyph(source, code, set)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: nimbrel-chargen GLYPHS.txt OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    CharacterSet set{};
    if (!parse(in, argv[1], set)) return 1;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(set.data()), std::streamsize(set.size()));
    if (!out) {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
