// viewport-uv's own OBJ reader and writer: points in the file's order and on
// Layout's axes, every index form, errors naming file and line; the output
// carrying every other line, numbers that read back exactly.
#include "common/byte_sink.hpp"
#include "common/error.hpp"
#include "obj/obj_reader.hpp"
#include "obj/obj_text.hpp"
#include "obj/obj_writer.hpp"
#include "test_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A new OBJ for the mesh, as the tool writes one.
std::string ObjText(const viewport_uv::Mesh& mesh, const viewport_uv::UVs& uvs)
{
    // Runs the fresh-file writer into an in-memory sink and returns the whole OBJ as one string,
    // so tests can compare the output with == or read it back.
    return viewport_uv::SinkToString([&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObj(sink, mesh, uvs); });
}

using viewport_uv::Mesh;
using viewport_uv::UVs;

// Reads the text as one whole file named "t.obj"; that name is why every expected error message in
// this file begins with "t.obj:".
Mesh Parse(const std::string& text)
{
    return viewport_uv::ParseObj(viewport_uv::FileBytes::FromString(text, "t.obj"));
}

// The same text handed out in pieces of whole lines, as a file is read: 1
// gives every line a piece of its own, 5 cuts between short lines.
const size_t kPieceSizes[] = {1, 5};

// The FileBytes are held by shared pointer, so the returned ObjText keeps the bytes alive after
// this call's temporaries are gone. pieceSize is handed to ObjText::InMemory unchanged.
viewport_uv::ObjText InPieces(const std::string& text, size_t pieceSize)
{
    return viewport_uv::ObjText::InMemory(
        std::make_shared<const viewport_uv::FileBytes>(viewport_uv::FileBytes::FromString(text, "t.obj")), pieceSize);
}

// ---- reading ----

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<float> positions;  // Layout's axes: the file's z negated
    std::vector<uint32_t> corners;  // 0-based, each polygon reversed (clockwise fronts)
    // Offsets into corners where each polygon begins, closed by corners.size(). For example, one
    // triangle gives {0, 3}, and a file with no faces gives an empty vector.
    std::vector<uint32_t> polygonStart;
};

// Lets gtest name a failing case by its name instead of dumping the whole struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ObjReader : public testing::TestWithParam<ReadCase> {};

// Each case is read three ways: as one whole text, in pieces of 1 and of 5, and in those pieces
// with 0 as the third argument, which asks for two halves. All of them must give the same
// positions, corners and polygon starts.
TEST_P(ObjReader, ReadsPointsAndPolygonsAsTheFileHasThem)
{
    const ReadCase& c = GetParam();
    const Mesh mesh = Parse(c.text);
    EXPECT_EQ(mesh.positions, c.positions);
    EXPECT_EQ(mesh.corners, c.corners);
    EXPECT_EQ(mesh.polygonStart, c.polygonStart);
    for (size_t pieceSize : kPieceSizes) {
        const Mesh pieces = viewport_uv::ParseObj(InPieces(c.text, pieceSize));
        EXPECT_EQ(pieces.positions, c.positions) << "pieces of " << pieceSize;
        EXPECT_EQ(pieces.corners, c.corners) << "pieces of " << pieceSize;
        EXPECT_EQ(pieces.polygonStart, c.polygonStart) << "pieces of " << pieceSize;
        // In two halves side by side, as large files are.
        const Mesh halves = viewport_uv::ParseObj(InPieces(c.text, pieceSize), {}, 0);
        EXPECT_EQ(halves.positions, c.positions) << "halves, pieces of " << pieceSize;
        EXPECT_EQ(halves.corners, c.corners) << "halves, pieces of " << pieceSize;
        EXPECT_EQ(halves.polygonStart, c.polygonStart) << "halves, pieces of " << pieceSize;
    }
}

const std::string kFourPoints = "v 1 2 3\nv 4 5 6\nv 7 8 9\nv 10 11 12\n";
// The four points of kFourPoints with z negated: "v 1 2 3" becomes 1, 2, -3.
const std::vector<float> kFour = {1, 2, -3, 4, 5, -6, 7, 8, -9, 10, 11, -12};

// Worked traces: "f 3 1 2" is 0-based 2 0 1, and reversed that is 1 0 2. After three points "f -3
// -2 -1" names 1 2 3, which reverses to 2 1 0. "l 1 2 4" splits into the segments 1-2 and 2-4,
// each reversed, and "p 3 1" gives two one-corner polygons. That makes the starts {0, 2, 4, 5, 6}.
// A fourth number on a v line is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjReader,
    testing::Values(
        ReadCase{"points_in_v_order_unused_kept", kFourPoints + "f 3 1 2\n", kFour, {1, 0, 2}, {0, 3}},
        ReadCase{"no_faces_is_a_point_cloud", "v 1 2 3\nv 4 5 6\n", {1, 2, -3, 4, 5, -6}, {}, {}},
        ReadCase{"negative_indices_count_back_from_the_line",
                 "v 1 2 3\nv 4 5 6\nv 7 8 9\nf -3 -2 -1\nv 10 11 12\nf -1 -2 -4\n", kFour, {2, 1, 0, 0, 2, 3}, {0, 3, 6}},
        ReadCase{"forward_index", "f 1 2 3\n" + kFourPoints, kFour, {2, 1, 0}, {0, 3}},
        ReadCase{"v_vt", kFourPoints + "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n", kFour, {2, 1, 0}, {0, 3}},
        ReadCase{"v_vn", kFourPoints + "vn 0 0 1\nf 1//1 2//1 4//1\n", kFour, {3, 1, 0}, {0, 3}},
        ReadCase{"v_vt_vn", kFourPoints + "vt 0 0\nvn 0 0 1\nf 4/1/1 3/1/1 2/1/1 1/1/1\n", kFour, {0, 1, 2, 3}, {0, 4}},
        ReadCase{"negative_vt_and_vn", kFourPoints + "vt 0 0\nvn 0 0 1\nf -1/-1/-1 -2/-1/-1 -3/-1/-1\n", kFour, {1, 2, 3}, {0, 3}},
        ReadCase{"lines_become_segments_points_become_points", kFourPoints + "l 1 2 4\np 3 1\n", kFour,
                 {1, 0, 3, 1, 2, 0}, {0, 2, 4, 5, 6}},
        ReadCase{"comments_groups_materials_and_more_pass",
                 "# c\nmtllib a.mtl\no thing\ng part\nusemtl red\ns 1\nvp 0.5\n" + kFourPoints +
                     "curv 0 1 1 2\n\n   \nf 1 2 3 # trailing\n",
                 kFour, {2, 1, 0}, {0, 3}},
        ReadCase{"blanks_tabs_crlf_and_no_final_newline", "  v\t1  2\t 3 \r\nv 4 5 6 1.0\r\n\tf 1 2 1\r\nv 7 8 9",
                 {1, 2, -3, 4, 5, -6, 7, 8, -9}, {0, 1, 0}, {0, 3}},
        ReadCase{"vertex_colours_after_xyz", "v 1 2 3 0.5 0.25 1\n", {1, 2, -3}, {}, {}},
        ReadCase{"utf8_byte_order_mark", "\xEF\xBB\xBFv 1 2 3\nv 4 5 6\nf -1 -2 1\n", {1, 2, -3, 4, 5, -6}, {0, 0, 1}, {0, 3}}),
    [](const auto& p) { return std::string(p.param.name); });

// Decimals read as the nearest float, as the C library's strtof reads them.
TEST(ObjReaderNumbers, ReadTheNearestFloat)
{
    // The list includes the float range's edges, a decimal that rounds between neighbouring
    // floats, a signed zero, and values that fall below the smallest float.
    const std::vector<std::string> numbers = {"1.72571", "0.1", "-0", "+1.5", "3.4028235e38", "1e-45",
                                              "1.17549435E-38", "0.30000001192092896", "16777217", "-2.5e-3",
                                              "123456.789", "1e-50"};
    std::string text;
    // Each number is written as both x and z, so the same read is checked once plain and once
    // through the z negation.
    for (size_t i = 0; i < numbers.size(); ++i) text += "v " + numbers[i] + " 0 " + numbers[i] + "\n";
    const Mesh mesh = Parse(text);
    ASSERT_EQ(mesh.pointCount(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        // The expected value is whatever strtof gives. Comparing bit patterns keeps -0 apart from
        // +0, which float == would treat as equal.
        const float want = std::strtof(numbers[i].c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<uint32_t>(mesh.positions[3 * i]), std::bit_cast<uint32_t>(want)) << numbers[i];
        // The z negation turns the "-0" case into +0, so the reader must negate and not merely
        // copy the sign.
        EXPECT_EQ(std::bit_cast<uint32_t>(mesh.positions[3 * i + 2]), std::bit_cast<uint32_t>(-want)) << numbers[i];
    }
}

struct BadObj {
    const char* name;
    std::string text;
    const char* error;  // the whole error line
};

void PrintTo(const BadObj& c, std::ostream* os) { *os << c.name; }

class ObjReaderError : public testing::TestWithParam<BadObj> {};

// Each message must be the same whether the text is read whole, in pieces of 1 or 5, and with or
// without two halves. Line numbers and the first bad line must therefore not depend on where the
// text is cut.
TEST_P(ObjReaderError, NamesFileAndLine)
{
    try {
        Parse(GetParam().text);
        ADD_FAILURE() << "no error";
    } catch (const viewport_uv::Error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
    // Line numbers count on across pieces.
    for (size_t pieceSize : kPieceSizes) {
        // UINT64_MAX keeps the text in one half and 0 splits it. The other halves tests compare
        // exactly these two settings.
        for (uint64_t twoHalvesFrom : {UINT64_MAX, uint64_t{0}}) {
            try {
                viewport_uv::ParseObj(InPieces(GetParam().text, pieceSize), {}, twoHalvesFrom);
                ADD_FAILURE() << "no error in pieces of " << pieceSize << ", halves from " << twoHalvesFrom;
            } catch (const viewport_uv::Error& e) {
                EXPECT_EQ(std::string(e.what()), GetParam().error)
                    << "pieces of " << pieceSize << ", halves from " << twoHalvesFrom;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjReaderError,
    testing::Values(
        BadObj{"two_coordinates", "# x\nv 1 2\n", "t.obj:2: a point needs three coordinates x y z"},
        BadObj{"not_a_number", "v 1 2 x\n", "t.obj:1: \"x\" is not a number"},
        BadObj{"number_with_junk", "v 1 2 3.1+e2\n", "t.obj:1: \"3.1+e2\" is not a number"},
        BadObj{"not_finite", "v 1 nan 3\n", "t.obj:1: the point has no finite position"},
        BadObj{"too_large_for_a_float", "v 1 2 1e39\n", "t.obj:1: the point has no finite position"},
        BadObj{"index_zero", "v 1 2 3\nf 1 1 0\n", "t.obj:2: point index 0: OBJ counts from 1"},
        BadObj{"index_past_the_end", "v 1 2 3\nf 1 1 1\nf 1 1 5\nf 1 1 7\n", "t.obj:3: names point 5; the file has 1"},
        BadObj{"counts_back_too_far", "v 1 2 3\nv 1 2 3\nf 1 2 -3\n",
               "t.obj:3: point -3 counts back past the first (there are 2 so far)"},
        // The most negative index: its size doesn't fit the signed type.
        BadObj{"counts_back_from_int64_min", "v 1 2 3\nf 1 1 -9223372036854775808\n",
               "t.obj:2: point -9223372036854775808 counts back past the first (there are 1 so far)"},
        BadObj{"normal_from_int64_min", "v 1 2 3\nvn 0 0 1\nf 1//-9223372036854775808 1//1 1//1\n",
               "t.obj:3: normal -9223372036854775808 counts back past the first (there are 1 so far)"},
        BadObj{"index_beyond_int64", "v 1 2 3\nf 1 1 9223372036854775808\n",
               "t.obj:2: \"9223372036854775808\" is not a corner (v, v/vt, v//vn or v/vt/vn, with 1-based or "
               "negative indices)"},
        BadObj{"texture_coordinate_missing", "v 1 2 3\nvt 0 0\nf 1/1 1/2 1/1\n",
               "t.obj:3: names texture coordinate 2; the file has 1"},
        BadObj{"normal_missing", "v 1 2 3\nf 1//1 1//1 1//1\n", "t.obj:2: names normal 1; the file has 0"},
        BadObj{"not_a_corner", "v 1 2 3\nf 1 1/a 1\n",
               "t.obj:2: \"1/a\" is not a corner (v, v/vt, v//vn or v/vt/vn, with 1-based or negative indices)"},
        BadObj{"face_without_corners", "v 1 2 3\nf\n", "t.obj:2: a face without corners"},
        BadObj{"continued_line", "v 1 2 3\nf 1 1 \\\n 1\n", "t.obj:2: a line continued with a backslash; join it with the next"},
        BadObj{"no_points", "# only a comment\ng nothing\n", "t.obj: the mesh has no points"},
        BadObj{"utf16", std::string("\xFE\xFF\0v\0 \0001", 7), "t.obj: UTF-16 text; save the OBJ as UTF-8 or ASCII"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- writing ----

struct WriteCase {
    const char* name;
    std::string input;
    // One u v pair per point, in v order. The writer puts these in place of the file's own vt
    // lines.
    UVs uvs;
    std::string output;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ObjWriter : public testing::TestWithParam<WriteCase> {};

// The writer takes the source text rather than the parsed mesh, so every line other than vt can be
// copied as written. Its output must be the same from the whole text, from pieces, and when the
// map is only supplied on request.
TEST_P(ObjWriter, CarriesEveryOtherLineAndPointsCornersAtTheirPointsVt)
{
    const WriteCase& c = GetParam();
    const viewport_uv::FileBytes source = viewport_uv::FileBytes::FromString(c.input, "t.obj");
    viewport_uv::ParseObj(source);  // the writer takes what the reader accepted
    const std::string out = viewport_uv::SinkToString(
        [&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObjWithMap(sink, source.text(), c.uvs); });
    EXPECT_EQ(out, c.output);
    for (size_t pieceSize : kPieceSizes) {
        const std::string pieces = viewport_uv::SinkToString(
            [&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObjWithMap(sink, InPieces(c.input, pieceSize), c.uvs); });
        EXPECT_EQ(pieces, c.output) << "pieces of " << pieceSize;
        // The map asked for only when it is due, once.
        size_t asked = 0;
        const std::string deferred = viewport_uv::SinkToString([&](viewport_uv::ByteSink& sink) {
            // The callback returns a reference to the case's map, which outlives the write, and
            // counts how often it is called.
            viewport_uv::WriteObjWithMap(sink, InPieces(c.input, pieceSize), [&]() -> const UVs& {
                ++asked;
                return c.uvs;
            });
        });
        EXPECT_EQ(deferred, c.output) << "pieces of " << pieceSize;
        // This holds in every case, including one with no faces, where the map is written at the
        // end.
        EXPECT_EQ(asked, 1u);
    }
}

// A map that could not be made (the run failed while the lines before it
// were being written) comes out of the writer.
TEST(ObjWriterDeferredMap, AMapThatFailedComesOutOfTheWriter)
{
    // The Error thrown inside the map callback must pass out through both WriteObjWithMap and
    // SinkToString.
    EXPECT_THROW(viewport_uv::SinkToString([&](viewport_uv::ByteSink& sink) {
        viewport_uv::WriteObjWithMap(sink, InPieces("v 1 2 3\nv 4 5 6\nf 1 2 1\n", 5),
                                     []() -> const UVs& { throw viewport_uv::Error("the run failed"); });
    }), viewport_uv::Error);
}

// Faces after the map are made two pieces (of 64 KiB or more) at a time:
// corners that count back from the last point (-1) in either piece of a
// pair, points between faces, trailing comments and a last line without its
// line end come out as made in one piece.
TEST(ObjWriterLanes, FacesInPairsOfPiecesAsInOne)
{
    std::string input;
    UVs uvs;
    // 30000 points, each followed from the third point on by a face. Faces that don't count back
    // name the newest point with a positive index (i + 1). Every fifth one carries a trailing
    // comment.
    for (int i = 0; i < 30000; ++i) {
        input += "v " + std::to_string(i) + " 0 0\n";
        uvs.push_back({static_cast<float>(i) / 30000, 0.5f});
        if (i < 2) continue;
        // Faces counting back only in some stretches, so that some second
        // pieces of a pair have them and some don't.
        const bool back = i % 7 == 3 && (i / 4000) % 2 == 1;
        input += (back ? "f -1 -2 -3" : "f 1 2 " + std::to_string(i + 1)) + std::string(i % 5 ? "\n" : " # c\n");
    }
    // The last line has no line end, and its -1 counts back from all 30000 points.
    input += "l 1 -1";
    const viewport_uv::FileBytes whole = viewport_uv::FileBytes::FromString(input, "t.obj");
    viewport_uv::ParseObj(whole);
    const std::string expected = viewport_uv::SinkToString(
        [&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObjWithMap(sink, whole.text(), uvs); });
    // i = 4007 satisfies 4007 % 7 == 3 inside 4000..7999, and there are 4008 points after its v
    // line. So "f -1 -2 -3" becomes 4008 4007 4006, each given the vt of the same index, in the
    // order written.
    ASSERT_NE(expected.find("f 4008/4008 4007/4007 4006/4006\n"), std::string::npos);  // a -1 after 4008 points
    // Piece sizes of exactly 64 KiB, of 100000, and of 5.
    for (const size_t pieceSize : {size_t{1} << 16, size_t{100000}, size_t{5}}) {
        const std::string pieces = viewport_uv::SinkToString(
            [&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObjWithMap(sink, InPieces(input, pieceSize), uvs); });
        // Where they part, not the megabyte of text.
        const size_t differ = static_cast<size_t>(
            std::mismatch(pieces.begin(), pieces.begin() + static_cast<ptrdiff_t>(std::min(pieces.size(), expected.size())),
                          expected.begin()).first - pieces.begin());
        // Plain == is used instead of EXPECT_EQ so that a failure prints only 60 bytes from the
        // point where the texts part.
        EXPECT_TRUE(pieces == expected) << "pieces of " << pieceSize << " part at byte " << differ << ": "
                                        << pieces.substr(differ, 60) << " | " << expected.substr(differ, 60);
    }
}

// The comment line the writer puts just before the block of vt lines.
const std::string kMapLine = "# \"viewport\" UV map: one vt per point, in v order\n";

// The first case traces as follows. The old vt lines go, and each corner's vt becomes its point
// index, so "3/1/1" becomes "3/3/1". With four points, "-2//-1" becomes "3/3/-1": the point index
// turns positive while the normal index stays as written. In the second case "p 3" gets no vt, and
// the map goes before the first l or f line. With CRLF input the added lines end in CRLF too. A
// final "# end" gains a line end before the map is appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjWriter,
    testing::Values(
        WriteCase{"everything_else_kept_vt_replaced",
                  "# made by hand\nmtllib m.mtl\no box\nv 1.000000 2 3\nv 4 5 6\nv 7 8 9\nv 0 0 0\n"
                  "vt 0.5 0.5\nvt 0.25 0.75\nvn 0 0 1\ng side\nusemtl red\ns off\n"
                  "f 1/1/1 2/2/1 3/1/1\nf -2//-1 -3//1 -4//1 # last face\n",
                  {{0.5f, 0.25f}, {1, 0}, {0.125f, 2}, {-1, 3}},
                  "# made by hand\nmtllib m.mtl\no box\nv 1.000000 2 3\nv 4 5 6\nv 7 8 9\nv 0 0 0\n"
                  "vn 0 0 1\ng side\nusemtl red\ns off\n" + kMapLine +
                      "vt 0.5 0.25\nvt 1 0\nvt 0.125 2\nvt -1 3\n"
                      "f 1/1/1 2/2/1 3/3/1\nf 3/3/-1 2/2/1 1/1/1 # last face\n"},
        WriteCase{"map_before_the_first_face_or_line_points_may_follow",
                  "v 1 2 3\nv 4 5 6\nl 1 2\nv 7 8 9\n  f 1 2 -1\np 3\n", {{0, 0}, {1, 1}, {2, 2}},
                  "v 1 2 3\nv 4 5 6\n" + kMapLine + "vt 0 0\nvt 1 1\nvt 2 2\nl 1/1 2/2\nv 7 8 9\n  f 1/1 2/2 3/3\np 3\n"},
        WriteCase{"crlf_kept", "v 1 2 3\r\nvt 0 0\r\nf 1 1 1\r\n", {{0.75f, 0.5f}},
                  "v 1 2 3\r\n# \"viewport\" UV map: one vt per point, in v order\r\nvt 0.75 0.5\r\nf 1/1 1/1 1/1\r\n"},
        WriteCase{"no_faces_map_at_the_end", "v 1 2 3\n# end", {{0.5f, 0.5f}}, "v 1 2 3\n# end\n" + kMapLine + "vt 0.5 0.5\n"},
        WriteCase{"utf8_byte_order_mark_kept", "\xEF\xBB\xBFv 1 2 3\nv 4 5 6\nf -1 -2 1\n", {{1, 2}, {3, 4}},
                  "\xEF\xBB\xBFv 1 2 3\nv 4 5 6\n" + kMapLine + "vt 1 2\nvt 3 4\nf 2/2 1/1 1/1\n"},
        WriteCase{"last_face_without_newline", "v 1 2 3\nf 1 1 1", {{0.5f, 0.5f}},
                  "v 1 2 3\n" + kMapLine + "vt 0.5 0.5\nf 1/1 1/1 1/1"}),
    [](const auto& p) { return std::string(p.param.name); });

// Each vt line of `out`, read back with the C library's strtof, is the
// map's pair for its point, bit for bit, in point order. Line by line:
// the sanitizers' string checks read to the end of what they are given.
void ExpectTexCoordsReadBack(const std::string& out, const UVs& uvs)
{
    // Counts the vt lines seen. The n-th one must match uvs[n].
    size_t n = 0;
    for (size_t at = 0; at < out.size();) {
        // find gives npos on the last line without a line end; min clamps that to the end of out.
        const size_t eol = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, eol - at);
        // This can step one past out.size(), which ends the loop.
        at = eol + 1;
        if (!line.starts_with("vt ")) continue;
        ASSERT_LT(n, uvs.size());
        char* end = nullptr;
        const float u = std::strtof(line.c_str() + 3, &end);
        const float v = std::strtof(end, &end);
        // Reaching the terminator after two numbers means the line holds exactly u and v and
        // nothing else.
        ASSERT_EQ(*end, '\0') << "line " << n;
        ASSERT_EQ(std::bit_cast<uint32_t>(u), std::bit_cast<uint32_t>(uvs[n][0])) << "line " << n;
        ASSERT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(uvs[n][1])) << "line " << n;
        ++n;
    }
    EXPECT_EQ(n, uvs.size());
}

// Zero points plus one face, so the map is placed before "f 1 2 3". Callers pass at least 3 points
// so the face names existing points.
std::string PointsAndAFace(size_t points)
{
    std::string input;
    for (size_t i = 0; i < points; ++i) input += "v 0 0 0\n";
    return input + "f 1 2 3\n";
}

TEST(ObjWriterNumbers, RoundTripExactly)
{
    // The list covers the largest float, the smallest normal and smallest subnormal floats, both
    // zeros, and the neighbours of 1. The shortest text the writer chooses must still read back to
    // the same bits.
    const UVs uvs = {{0.1f, 1.0f / 3.0f}, {FLT_MAX, -FLT_MAX}, {FLT_MIN, FLT_TRUE_MIN}, {-0.0f, 0.0f},
                     {16777216.0f, 1e-30f}, {0.30000001f, 2.7182817f}, {123456.79f, -9.8765432e-12f},
                     {std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f)}};
    const viewport_uv::FileBytes source = viewport_uv::FileBytes::FromString(PointsAndAFace(uvs.size()), "t.obj");
    const std::string out = viewport_uv::SinkToString(
        [&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObjWithMap(sink, source.text(), uvs); });
    ExpectTexCoordsReadBack(out, uvs);
}

// A large map's lines are made a block at a time on two threads: every
// pair still comes out once, in order, the last block a part one.
TEST(ObjWriterNumbers, ALargeMapComesOutWholeAndInOrder)
{
    // 300001 pairs, an odd count, so the last block comes out short. The v values use nextafter so
    // they need many digits to round-trip.
    const size_t points = 300001;
    UVs uvs(points);
    for (size_t i = 0; i < points; ++i)
        uvs[i] = {static_cast<float>(i) / 300000.0f, std::nextafter(1.0f - static_cast<float>(i) * 1e-6f, 0.0f)};
    const viewport_uv::FileBytes source = viewport_uv::FileBytes::FromString(PointsAndAFace(points), "t.obj");
    const std::string kept = viewport_uv::SinkToString(
        [&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObjWithMap(sink, source.text(), uvs); });
    ExpectTexCoordsReadBack(kept, uvs);
    // A mesh with positions and no polygons, written through the fresh-file path, must carry the
    // same map bit for bit.
    Mesh mesh;
    mesh.positions.assign(3 * points, 0.0f);
    const std::string fresh = ObjText(mesh, uvs);
    ExpectTexCoordsReadBack(fresh, uvs);
}

// The fresh OBJ for meshes from other formats: positions back on OBJ's
// axes, shortest text, corners reversed.
TEST(ObjWriterFresh, WritesPointsMapAndPolygons)
{
    Mesh mesh;
    mesh.name = "tri";
    // The z values are negated on the way out: -3 becomes 3 and 9.5 becomes -9.5. The triangle {0,
    // 1, 2} is reversed and made 1-based as "f 3/3 2/2 1/1". The two-corner polygon {2, 0} comes
    // out as the line "l 1/1 3/3".
    mesh.positions = {0.1f, 2, -3, 4, 5, 0, 7, -8, 9.5f};
    mesh.addPolygon({0, 1, 2});
    mesh.addPolygon({2, 0});
    EXPECT_EQ(ObjText(mesh, {{0, 1}, {0.5f, 0.5f}, {1, 0}}),
              "# the \"viewport\" UV map of tri, one vt per point\no tri\n"
              "v 0.1 2 3\nv 4 5 0\nv 7 -8 -9.5\nvt 0 1\nvt 0.5 0.5\nvt 1 0\nf 3/3 2/2 1/1\nl 1/1 3/3\n");
}

}  // namespace

// ---- the text in pieces ----

// Points and faces all through the text, so that each half has both; some
// faces name points of the other half, some lines come after them.
std::string Strip(int quads, const std::string& extra = {})
{
    // Each column i adds two points and one vt, so quads = 40 gives 82 points and 41 vt lines. The
    // extra text goes after the middle column.
    std::string text = "# a strip\n";
    for (int i = 0; i <= quads; ++i) {
        text += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0.5\nvt 0 " + std::to_string(i) + "\n";
        if (i > 0) {
            // Points a and a + 1 are the previous column and b and b + 1 are this one, so each
            // quad joins two columns. The vt index alternates between 1 and 2.
            const int a = 2 * i - 1, b = 2 * i + 1;
            text += "f " + std::to_string(a) + "/1 " + std::to_string(b) + "/2 " + std::to_string(b + 1) + "/1 " +
                    std::to_string(a + 1) + "/2\n";
        }
        if (i == quads / 2) text += extra;
    }
    // The closing line spans the first point to the last, which gives Strip(40) its 41st polygon.
    return text + "l 1 " + std::to_string(2 * quads + 2) + "\n";
}

TEST(ObjReaderHalves, GiveTheMeshOfTheWholeText)
{
    // The texts are a clean strip and ones with an extra face in the middle: forward, counting
    // back, naming point 900 of 82, and naming vt 99 of 41. The bad ones must fail with the same
    // message whole and in halves.
    for (const std::string& text : {Strip(40), Strip(41, "f 1 2 3\n"), Strip(40, "f -1 -2 -3\n"),
                                    Strip(40, "f 1 2 900\n"), Strip(40, "f 1/99 2/1 3/1\n")}) {
        // SIZE_MAX puts the whole text in one piece.
        for (size_t pieceSize : {size_t{1}, size_t{64}, SIZE_MAX}) {
            const auto pieces = InPieces(text, pieceSize);
            std::string whole, halves;
            Mesh a, b;
            try {
                a = viewport_uv::ParseObj(pieces, {}, UINT64_MAX);
            } catch (const viewport_uv::Error& e) {
                whole = e.what();
            }
            try {
                b = viewport_uv::ParseObj(pieces, {}, 0);
            } catch (const viewport_uv::Error& e) {
                halves = e.what();
            }
            // When both reads throw, a and b stay empty meshes, so the comparisons below still
            // hold.
            EXPECT_EQ(halves, whole) << text;
            EXPECT_EQ(b.positions, a.positions);
            EXPECT_EQ(b.corners, a.corners);
            EXPECT_EQ(b.polygonStart, a.polygonStart);
        }
    }
    EXPECT_EQ(Parse(Strip(40)).polygonCount(), 41u);  // the strip reads, in one piece, as it was made
}

// A text large enough that samples of its lines choose the cut (points and
// coordinates first, faces after, as OBJ exporters write them): the halves
// still give the mesh and the vt map of the whole text.
TEST(ObjReaderHalves, ALargeTextIsCutWhereSamplesPutHalfTheWork)
{
    // A 401 by 401 grid gives 160801 points and as many vt lines, then 400 × 400 quads.
    constexpr int kSide = 400;
    std::string text;
    for (int j = 0; j <= kSide; ++j)
        for (int i = 0; i <= kSide; ++i) text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0.5\n";
    for (int j = 0; j <= kSide; ++j)
        for (int i = 0; i <= kSide; ++i) text += "vt " + std::to_string(i * 0.0025) + " " + std::to_string(j * 0.0025) + "\n";
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            // a is the 1-based index of grid corner (i, j). b is its right neighbour, d the one
            // below, and c the diagonal. The vt index equals the point index.
            const int a = j * (kSide + 1) + i + 1, b = a + 1, c = a + kSide + 2, d = a + kSide + 1;
            text += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" + std::to_string(b) + " " +
                    std::to_string(c) + "/" + std::to_string(c) + " " + std::to_string(d) + "/" + std::to_string(d) + "\n";
        }
    // More than 8 MiB, read in 1 MiB pieces.
    ASSERT_GT(text.size(), size_t{8} << 20);
    const auto obj = InPieces(text, size_t{1} << 20);
    // With true as the fourth argument the vt map is read too. The map's per-corner indices must
    // match between whole and halves.
    const Mesh whole = viewport_uv::ParseObj(obj, {}, UINT64_MAX, true);
    const Mesh halves = viewport_uv::ParseObj(obj, {}, 0, true);
    EXPECT_EQ(halves.positions, whole.positions);
    EXPECT_EQ(halves.corners, whole.corners);
    EXPECT_EQ(halves.polygonStart, whole.polygonStart);
    ASSERT_EQ(whole.uvMaps.size(), 1u);
    ASSERT_EQ(halves.uvMaps.size(), 1u);
    EXPECT_EQ(halves.uvMaps[0].corners, whole.uvMaps[0].corners);
    EXPECT_EQ(whole.polygonCount(), static_cast<size_t>(kSide) * kSide);
}

TEST(LinePieces, AreWholeLinesWithALineEndReadablePastEach)
{
    // The texts include an empty one, a lone line end, an empty line, a line longer than some
    // piece sizes, and text with no final line end.
    for (const std::string text : {"", "\n", "a\nbb\n\nccc", "a very long line\nx\n", "no line end"}) {
        for (size_t pieceSize : {size_t{1}, size_t{3}, size_t{100}}) {
            std::string joined;
            size_t given = 0, pieces = 0;
            // CutIntoLines is given the total size, the piece size, a reader that fills at most
            // `most` bytes and returns how many it gave, and a callback for each piece.
            viewport_uv::CutIntoLines(text.size(), pieceSize, [&](char* into, size_t most) {
                const size_t n = std::min<size_t>(most, 2);  // short reads, as a pipe gives them
                std::memcpy(into, text.data() + given, n);
                given += n;
                return n;
            }, [&](std::string_view piece) {
                ++pieces;
                // This reads the byte just past the piece, which must be '\n' even for a last
                // piece whose text has no line end.
                EXPECT_EQ(piece.data()[piece.size()], '\n') << "after \"" << piece << "\"";
                joined += piece;
                // Only the text's last piece may end inside a line.
                if (joined.size() < text.size()) {
                    EXPECT_TRUE(!piece.empty() && piece.back() == '\n') << piece;
                }
            });
            EXPECT_EQ(joined, text) << "pieces of " << pieceSize;
            // Even the empty text yields one piece.
            EXPECT_GE(pieces, 1u);
        }
    }
}

class ObjFileOnDisk : public qktest::TestFolder {
protected:
    // TestFolder provides `dir`, a fresh folder named with this prefix.
    ObjFileOnDisk() : TestFolder("qk_obj_text_") {}

    void write(const std::string& text)
    {
        // Binary mode writes "\n" and "\r\n" unchanged.
        std::ofstream(dir / "m.obj", std::ios::binary) << text;
    }
};

TEST_F(ObjFileOnDisk, IsReadAgainAtEveryScan)
{
    const std::string text = "v 1 2 3\nv 4 5 6\nvt 0 1\nf 1/1 2/1 -1/1\n";
    write(text);
    viewport_uv::InputFile file(dir / "m.obj", "mesh file");
    // Pieces of 4 bytes, with the InputFile closed before any scan, so each scan reads the path
    // again. The writer below turns "-1/1" with two points into "2/2" and drops the old vt line.
    const auto obj = viewport_uv::ObjText::OnDisk(file, 4);
    file.close();
    const Mesh mesh = viewport_uv::ParseObj(obj);
    EXPECT_EQ(mesh.corners, Parse(text).corners);
    const UVs uvs = {{0.5f, 0.25f}, {1, 0}};
    const auto written = viewport_uv::SinkToString([&](viewport_uv::ByteSink& s) { viewport_uv::WriteObjWithMap(s, obj, uvs); });
    EXPECT_EQ(written, "v 1 2 3\nv 4 5 6\n" + kMapLine + "vt 0.5 0.25\nvt 1 0\nf 1/1 2/2 2/2\n");
}

TEST_F(ObjFileOnDisk, GivesTheSameMeshInTwoHalves)
{
    // 602 points and 300 quads, on disk.
    const std::string text = Strip(300);
    write(text);
    const Mesh whole = Parse(text);
    viewport_uv::InputFile file(dir / "m.obj", "mesh file");
    for (size_t pieceSize : {size_t{16}, size_t{4096}}) {
        const auto obj = viewport_uv::ObjText::OnDisk(file, pieceSize);
        // Each half starts on a line, wherever the middle falls.
        for (uint64_t offset : {uint64_t{0}, uint64_t{1}, uint64_t{9}, uint64_t{10}, text.size() / 2, text.size() - 1}) {
            // For example, the first line "# a strip\n" ends at byte 9, so offsets 1, 9 and 10 all
            // give 10, and offset 0 gives 0.
            const uint64_t start = obj.lineStart(offset);
            EXPECT_EQ(start, offset == 0 ? 0 : text.find('\n', offset - 1) + 1) << offset;
        }
        const Mesh halves = viewport_uv::ParseObj(obj, {}, 0);
        EXPECT_EQ(halves.positions, whole.positions) << pieceSize;
        EXPECT_EQ(halves.corners, whole.corners) << pieceSize;
        EXPECT_EQ(halves.polygonStart, whole.polygonStart) << pieceSize;
    }
}

TEST_F(ObjFileOnDisk, ThatChangedSinceTheFirstScanIsRefused)
{
    // The first scan records this 16-byte text.
    write("v 1 2 3\nf 1 1 1\n");
    viewport_uv::InputFile file(dir / "m.obj", "mesh file");
    const auto obj = viewport_uv::ObjText::OnDisk(file);
    file.close();
    viewport_uv::ParseObj(obj);
    const UVs uvs = {{0, 0}};
    struct Change {
        const char* name;
        std::string text;
    };
    for (const Change& change : {Change{"longer", "v 1 2 3\nv 1 2 3\nf 1 1 1\n"},
                                 Change{"same size, written later", "v 9 2 3\nf 1 1 1\n"}}) {
        // Each change's time is set 2 seconds past the current stamp, so it shows even where the
        // clock would give the same stamp. The second change is 16 bytes long, the same size as
        // the first scan's text.
        const auto first = std::filesystem::last_write_time(dir / "m.obj");
        write(change.text);
        std::filesystem::last_write_time(dir / "m.obj", first + std::chrono::seconds(2));
        try {
            viewport_uv::SinkToString([&](viewport_uv::ByteSink& s) { viewport_uv::WriteObjWithMap(s, obj, uvs); });
            ADD_FAILURE() << change.name << ": no error";
        } catch (const viewport_uv::Error& e) {
            // The message names the file by its full path.
            EXPECT_EQ(std::string(e.what()), (dir / "m.obj").string() +
                                                 ": the file changed while the tool was reading it; run the tool again")
                << change.name;
        }
        // Puts the stamp back before the next change.
        std::filesystem::last_write_time(dir / "m.obj", first);
    }
}
