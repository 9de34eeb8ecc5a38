/*
 * Checks the low-level MP4 readers: byte ranges from a file, the walk over top-level boxes, the
 * track ranges inside a moov box and the duration in an mdhd box. The inputs are small byte
 * strings whose offsets can be worked out by hand. Damaged input is the main concern: a walk has
 * to end at the first box that does not fit and keep what it found before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/atomic_file_write.h"
#include "core/file_system_error.h"
#include "spherical/model/mp4_boxes.h"
#include "support/mp4_box_builder.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Passes the length of the bytes as the end of the file, so a box that claims more than the string
// holds counts as not fitting.
TopLevelBoxIndex walk(const std::string& bytes, TopLevelWalk kind) {
    return readTopLevelBoxes(memoryRangeReader(bytes), bytes.size(), kind);
}

}  // namespace

TEST(FileRange, ReadsOnlyTheBytesThereAndFailsForAMissingFile) {
    TempFolder folder;
    const QString file = folder.file(QStringLiteral("ten.bin"));
    writeTextFileSync(file, "0123456789");
    struct Case {
        int64_t offset;
        int64_t count;
        std::string bytes;
    };
    // Ranges are cut to the ten bytes there: 100 bytes from offset 8 give "89". An offset at or
    // past the end, or a count of zero or less, gives an empty string and no error. The count of
    // 2^60 must be cut down before memory is reserved for it.
    for (const Case& c : {Case{2, 3, "234"}, Case{8, 100, "89"}, Case{10, 5, ""}, Case{50, 5, ""}, Case{0, 0, ""},
                          Case{0, -1, ""}, Case{0, int64_t{1} << 60, "0123456789"}}) {
        EXPECT_EQ(readFileRange(file, c.offset, c.count), c.bytes) << c.offset << "+" << c.count;
    }
    EXPECT_THROW(readFileRange(folder.file(QStringLiteral("gone.bin")), 0, 4), FileSystemError);
}

TEST(TopLevelBoxes, WalkersRecordEveryBoxUntilOneDoesNotFit) {
    const std::string ftyp = ftypBox();
    // The 64-bit form has a 16-byte header, so with 20 bytes of content the box measures 36.
    const std::string moov = box64("moov", std::string(20, 'm'));
    const std::string free = box("free", "");
    // A later box of one type replaces the earlier entries.
    TopLevelBoxIndex index = walk(ftyp + free + moov + free, TopLevelWalk::insta360);
    // The index holds two entries for a type: its offset under the type itself and its length
    // under the type with "Size" added.
    EXPECT_EQ(index.at("ftyp"), 0);
    EXPECT_EQ(index.at("moov"), static_cast<int64_t>(ftyp.size() + 8));
    EXPECT_EQ(index.at("moovSize"), 36);
    // This is the second free box; the first one lay directly after ftyp.
    EXPECT_EQ(index.at("free"), static_cast<int64_t>(ftyp.size() + 8 + moov.size()));

    // Size 0: to the end of the file for the GoPro walk, the end of the walk for the Insta360 one.
    const std::string open = be32(0) + "mdat" + std::string(30, 'x');
    index = walk(ftyp + open, TopLevelWalk::goProMax);
    EXPECT_EQ(index.at("mdatSize"), 38);
    EXPECT_FALSE(walk(ftyp + open, TopLevelWalk::insta360).count("mdat"));

    // Each tail follows an intact ftyp box and breaks one rule. A size of 7 is below the 8-byte
    // header, and a 64-bit size of 12 is below its 16-byte one. The largest 64-bit value would
    // wrap round when added to an offset and seem to fit, so a plain sum is not a sufficient
    // check.
    const struct {
        const char* name;
        std::string tail;
    } damaged[] = {
        {"size beyond the data", be32(4000) + "mdat" + std::string(10, 'x')},
        {"size below the header", be32(7) + "mdat" + std::string(10, 'x')},
        {"64-bit header cut short", be32(1) + "mdat" + be32(0)},
        {"64-bit size below its header", be32(1) + "mdat" + be64(12) + std::string(10, 'x')},
        {"64-bit size that would wrap", be32(1) + "mdat" + be64(~uint64_t{0}) + std::string(10, 'x')},
        {"fewer than 8 bytes", std::string("\0\0\0", 3)},
    };
    for (const auto& c : damaged) {
        for (const TopLevelWalk kind : {TopLevelWalk::goProMax, TopLevelWalk::insta360}) {
            index = walk(ftyp + c.tail, kind);
            // The two entries are the offset and the size of ftyp.
            EXPECT_EQ(index.size(), 2u) << c.name;
            EXPECT_EQ(index.count("ftyp"), 1u) << c.name;
        }
    }
}

TEST(TopLevelBoxes, AWalkStopsAfterItsBoxCap) {
    std::string bytes;
    // The loop includes the cap itself and so writes one box more than a walk may visit.
    for (int64_t i = 0; i <= kMaxTopLevelBoxes; ++i) {
        bytes += box("free", "");
    }
    // Boxes are 8 bytes each and later ones replace earlier ones, so the offset kept is that of
    // the last box visited.
    EXPECT_EQ(walk(bytes, TopLevelWalk::goProMax).at("free"), (kMaxTopLevelBoxes - 1) * 8);
}

TEST(MoovTracks, ChildrenOfEverySizeFormAreFound) {
    const std::string track = trackBox({});
    const std::string openTrack = be32(0) + "trak" + std::string(20, 't');
    const std::string moov =
        box64("moov", box("mvhd", std::string(4, '\0')) + box64("trak", "abc") + track + openTrack);
    const auto ranges = moovTrackRanges(moov);
    ASSERT_EQ(ranges.size(), 3u);
    // The moov header takes 16 bytes and mvhd 12, so the first track starts at 28. It has a
    // 16-byte header and 3 bytes of content and ends at 47.
    EXPECT_EQ(ranges[0], std::make_pair(size_t{28}, size_t{47}));
    EXPECT_EQ(ranges[1].second - ranges[1].first, track.size());
    // A child of size 0 runs to the end of the moov box.
    EXPECT_EQ(ranges[2].second, moov.size());
    // A damaged child ends the walk; what came before stays.
    EXPECT_EQ(moovTrackRanges(box("moov", track + be32(9999) + "trak")).size(), 1u);
    EXPECT_TRUE(moovTrackRanges("moo").empty());
}

TEST(MdhdDuration, VersionsRoomAndUnknownDurations) {
    // Zeros after the box give it enough room for both kinds of check, so the cases that use them
    // test only the fields.
    const std::string pad(40, '\0');
    const struct {
        const char* name;
        std::string track;
        MdhdRoom room;
        double durationMs;
    } cases[] = {
        {"version 0", mdhdBox(0, 600, 1500) + pad, MdhdRoom::goPro, 2500},
        {"version 1", mdhdBox(1, 90000, 900000) + pad, MdhdRoom::goPro, 10000},
        {"timescale 0", mdhdBox(0, 0, 1500) + pad, MdhdRoom::goPro, 0},
        {"version 0 all ones", mdhdBox(0, 1000, 0xFFFFFFFF) + pad, MdhdRoom::goPro, 0},
        {"version 1 all ones", mdhdBox(1, 1000, ~uint64_t{0}) + pad, MdhdRoom::goPro, 0},
        {"version 2", mdhdBox(2, 1000, 1000) + pad, MdhdRoom::goPro, 0},
        {"no mdhd", pad, MdhdRoom::goPro, 0},
        {"type at the very start", std::string("mdhd") + pad, MdhdRoom::goPro, 0},
        // The box alone: 28 bytes from its type for version 0.
        {"version 0 too short for the camera room", mdhdBox(0, 1000, 3000) + std::string(4, '\0'), MdhdRoom::goPro, 0},
        {"version 0 with the insta360 room", mdhdBox(0, 1000, 3000) + std::string(4, '\0'), MdhdRoom::insta360, 3000},
        {"version 1 needs 36 either way", mdhdBox(1, 1000, 3000).substr(0, 39), MdhdRoom::insta360, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(mdhdDurationMs(c.track, c.room), c.durationMs) << c.name;
    }
}
