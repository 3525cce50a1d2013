// SplitText, FloatToSQL and DecompressStream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/DataSetHelpers.h"
#include "data/MemoryStream.h"
#include "platform/app/Exceptions.h"
#include "tests/data/test_query_fixtures.h"

namespace kalvo {
namespace {

using querytest::AsText;
using querytest::Compress;

// SplitText yields one piece more than the separators it finds, so a leading, doubled or trailing
// separator leaves an empty piece and an empty text gives one empty piece. An empty separator
// matches nothing and the text comes back whole.
TEST(SplitTextTest, Table) {
    struct TCase {
        std::string Text;
        std::string Separator;
        TStringList Pieces;
    };
    const TCase cases[] = {
        {"a;b", ";", {"a", "b"}},
        {"a;;b", ";", {"a", "", "b"}},
        {"a;", ";", {"a", ""}},
        {";a", ";", {"", "a"}},
        {"", ";", {""}},
        {"a;b;", ";", {"a", "b", ""}},
        {"a<>b<><>c", "<>", {"a", "b", "", "c"}},
        {"A;b", "a", {"A;b"}}, // exact, case-sensitive match
        {"a;b", "", {"a;b"}},
        {std::string(300, 'x') + ";y", ";", {std::string(300, 'x'), "y"}},
    };
    for (const TCase& c : cases) {
        TStringList list;
        // Comparing addresses proves that the return value is a reference to the caller's own
        // list, not a copy.
        EXPECT_EQ(&SplitText(c.Text, c.Separator, list), &list);
        EXPECT_EQ(list, c.Pieces) << '"' << c.Text << "\" at \"" << c.Separator << '"';
    }
}

// Pieces go after what the list already holds, so a caller reusing a list must clear it first.
TEST(SplitTextTest, AppendsWithoutClearing) {
    TStringList list{"old"};
    SplitText("a;b", ";", list);
    EXPECT_EQ(list, (TStringList{"old", "a", "b"}));
}

class FloatToSQLTest : public querytest::TAppFixture {};

TEST_F(FloatToSQLTest, TwoDecimalsWithAFullStopUnderEveryRegionalSetting) {
    struct TCase {
        double Value;
        const char* Literal;
    };
    const TCase cases[] = {
        {1234.5, "1234.50"}, {0, "0.00"},     {-3.456, "-3.46"},           {0.5, "0.50"},
        {1e6, "1000000.00"}, {12.5, "12.50"}, {1234567.891, "1234567.89"}, {-0.25, "-0.25"},
    };
    // No case literal contains a semicolon, so any use of the regional separator would show at
    // once.
    TFormatSettings semicolon = TFormatSettings::Default();
    semicolon.DecimalSeparator = ';';
    for (const TFormatSettings& fs : {TFormatSettings::Default(), TFormatSettings::PtBR(), semicolon}) {
        // The setting is changed on the application object because FloatToSQL takes only the
        // value; a regional separator could reach it only from there.
        Application().FormatSettings = fs;
        for (const TCase& c : cases)
            EXPECT_EQ(FloatToSQL(c.Value), c.Literal) << c.Value << " with '" << fs.DecimalSeparator << "'";
    }
}

// The position may lie past the end: the empty-remainder test asks for ten bytes beyond it.
TMemoryStream StreamAt(const TBytes& bytes, std::size_t position) {
    TMemoryStream stream{TBytes(bytes)};
    stream.SetPosition(position);
    return stream;
}

// The source starts at 4, past the four junk bytes, and is read to its end. The destination starts
// at 1, so A survives while B and C are overwritten, and it is then rewound to 0 for the next
// reader.
TEST(DecompressStreamTest, InflatesFromTheSourcePositionIntoDestAtItsPosition) {
    const std::string packet = "<DATAPACKET Version=\"2.0\">" + std::string(100000, 'r') + "</DATAPACKET>";
    TBytes bytes{'j', 'u', 'n', 'k'};
    const TBytes zipped = Compress(packet);
    bytes.insert(bytes.end(), zipped.begin(), zipped.end());

    TMemoryStream source = StreamAt(bytes, 4);
    TMemoryStream dest{TBytes{'A', 'B', 'C'}};
    dest.SetPosition(1);
    DecompressStream(source, dest);

    EXPECT_EQ(source.Position(), source.Size());
    EXPECT_EQ(dest.Position(), 0u);
    EXPECT_EQ(AsText(dest.Bytes()), "A" + packet);
}

// With nothing left to read the call is no error: the old content stays and the position goes from
// 3 to 0.
TEST(DecompressStreamTest, EmptyRemainderOnlyRewindsDest) {
    const TBytes zipped = Compress("abc");
    for (std::size_t position : {zipped.size(), zipped.size() + 10}) {
        TMemoryStream source = StreamAt(zipped, position);
        TMemoryStream dest{TBytes{'x', 'y', 'z'}};
        dest.SetPosition(3);
        DecompressStream(source, dest);
        EXPECT_EQ(AsText(dest.Bytes()), "xyz");
        EXPECT_EQ(dest.Position(), 0u);
    }
}

// A failed call must leave both the content and the position of the destination as they were, so
// no output may reach it before the whole stream has been checked. The wrong trailer shows this
// best: its data inflates completely and only the final checksum fails.
TEST(DecompressStreamTest, BadStreamsRaiseAndWriteNothing) {
    const TBytes zipped = Compress(std::string(5000, 'q') + "fim");
    TBytes corrupted = zipped;
    // The middle byte lies in the deflate data, clear of the two-byte zlib header and the
    // four-byte trailer.
    corrupted[zipped.size() / 2] ^= 0x55;
    TBytes badTrailer = zipped;
    badTrailer.back() ^= 0x01;
    const std::string page = "<html><TITLE>KRV.Net</TITLE>erro</html>";
    const std::vector<std::pair<const char*, TBytes>> cases{
        {"uncompressed error page", TBytes(page.begin(), page.end())},
        {"truncated stream", TBytes(zipped.begin(), zipped.end() - 6)},
        {"header only", TBytes(zipped.begin(), zipped.begin() + 2)},
        {"corrupted body", corrupted},
        {"wrong Adler-32 trailer", badTrailer},
        {"raw deflate without zlib header", TBytes(zipped.begin() + 2, zipped.end() - 4)},
    };
    for (const auto& [name, bytes] : cases) {
        TMemoryStream source = StreamAt(bytes, 0);
        TMemoryStream dest{TBytes{'k'}};
        dest.SetPosition(1);
        EXPECT_THROW(DecompressStream(source, dest), EZDecompressionError) << name;
        EXPECT_EQ(AsText(dest.Bytes()), "k") << name;
        EXPECT_EQ(dest.Position(), 1u) << name;
    }
}

// The third argument caps the inflated size in bytes. Here 16 MiB meets a cap of 1 MiB, and the
// destination must stay empty.
TEST(DecompressStreamTest, InflateLimitStopsAHostileAnswer) {
    // 16 MiB of zeros deflate to about 16 kB: the shape of a decompression bomb.
    const TBytes bomb = Compress(std::string(16u << 20, '\0'), 9);
    TMemoryStream source = StreamAt(bomb, 0);
    TMemoryStream dest;
    try {
        DecompressStream(source, dest, 1u << 20);
        FAIL() << "no error";
    } catch (const EZDecompressionError& error) {
        EXPECT_NE(std::string(error.what()).find("passa do limite de 1 MB"), std::string::npos) << error.what();
    }
    EXPECT_EQ(dest.Size(), 0u);

    // Exactly at the limit is still accepted.
    const std::string exact(1000, 'e');
    TMemoryStream atLimit = StreamAt(Compress(exact), 0);
    // The failed call left dest empty, so it can be reused here. 1000 bytes pass a limit of 1000,
    // while the 1001 below raise.
    DecompressStream(atLimit, dest, exact.size());
    EXPECT_EQ(AsText(dest.Bytes()), exact);
    TMemoryStream overByOne = StreamAt(Compress(exact + "!"), 0);
    TMemoryStream dest2;
    EXPECT_THROW(DecompressStream(overByOne, dest2, exact.size()), EZDecompressionError);
}

TEST(DecompressStreamTest, IncompressibleAnswerGrowsTheBufferPastItsFirstGuess) {
    std::string noise(1u << 20, '\0');
    // The fixed seed gives the same bytes on every run. The top byte of the state is taken because
    // the low bits of such a generator repeat quickly.
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    std::string zeros(8u << 20, '\0');
    // The noise stays near 1 MiB and the zeros shrink to a few KiB, so the 9 MiB result is almost
    // nine times its input. The call below passes no limit, so the default one must allow this
    // size.
    const std::string data = noise + zeros; // both far past four times the compressed size
    TMemoryStream source = StreamAt(Compress(data), 0);
    TMemoryStream dest;
    DecompressStream(source, dest);
    EXPECT_EQ(dest.Size(), data.size());
    // A plain truth check keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(AsText(dest.Bytes()) == data);
}

} // namespace
} // namespace kalvo
