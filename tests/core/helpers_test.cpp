/*
 * Checks small helpers that other code builds names, paths and text from: fixed decimals,
 * clamping, FNV hashes, ids, path joining, per-user folders, file names and failure messages. Most
 * tests are tables of inputs with their exact results, chosen at the edges where a simpler rule
 * would differ. The folder tests work by changing environment variables and asking again, so the
 * folders must be looked up at the time of the call.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include <QFileInfo>

#include "channels/user_folders.h"
#include "core/app_data_folders.h"
#include "core/clamp.h"
#include "core/failure_text.h"
#include "core/new_id.h"
#include "core/number_format.h"
#include "core/path_join.h"
#include "core/path_names.h"
#include "core/stable_hash.h"
#include "support/test_folders.h"

TEST(NumberFormat, FixedDecimalsRoundExactTiesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Rounding goes by the stored binary value, not the decimal typed. 0.125 is an exact tie and
    // goes away from zero to 0.13, but 1.005 is stored slightly below the tie and gives 1.00. A
    // negative value that rounds to zero loses its sign, so -0.004 reads 0.00. The literal
    // -9007199254740993.0 is already stored as ...992 before formatting.
    const Case cases[] = {
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {0.375, 2, "0.38"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {1.005, 2, "1.00"},
        {0.1, 1, "0.1"},
        {9.995, 2, "9.99"},
        {9.9951, 2, "10.00"},
        {99.5, 0, "100"},
        {-0.004, 2, "0.00"},
        {0.0, 3, "0.000"},
        {123456789.0, 1, "123456789.0"},
        {1e-10, 4, "0.0000"},
        // Exact ties and near ties with three decimals, and values too large to scale into 63 bits.
        {2.0625, 3, "2.063"},
        {-2.0625, 3, "-2.063"},
        {1.0005, 3, "1.000"},
        {0.0005, 3, "0.001"},
        {-0.0004, 3, "0.000"},
        {-0.0, 3, "0.000"},
        {179.99951171875, 3, "180.000"},
        {1e19, 2, "10000000000000000000.00"},
        {-9007199254740993.0, 3, "-9007199254740992.000"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
        {-std::numeric_limits<double>::infinity(), 2, "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvelle::formatFixed(c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
    }
}

TEST(Clamp, NanAndCrossedBoundsGiveTheHighBound) {
    EXPECT_EQ(orvelle::clampDouble(-0.2, 0.0, 1.0), 0.0);
    EXPECT_EQ(orvelle::clampDouble(1.7, 0.0, 1.0), 1.0);
    EXPECT_EQ(orvelle::clampDouble(0.4, 0.0, 1.0), 0.4);
    // NaN fails both comparisons, so a plain clamp would hand it back. Here it becomes the high
    // bound, and the result stays a usable number.
    EXPECT_EQ(orvelle::clampDouble(std::nan(""), 0.0, 1.0), 1.0);
    // With the low bound above the high one std::clamp is undefined; here the high bound wins.
    EXPECT_EQ(orvelle::clampDouble(5.0, 10.0, 2.0), 2.0);
    EXPECT_EQ(orvelle::clampDouble(-std::numeric_limits<double>::infinity(), 20.0, 500.0), 20.0);
}

TEST(StableHash, KnownFnvVectors) {
    // For empty input the result is the FNV offset basis itself, as no byte has been mixed in.
    EXPECT_EQ(orvelle::fnv1a32(""), 0x811c9dc5u);
    EXPECT_EQ(orvelle::fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(orvelle::fnv1a32("foobar"), 0xbf9cf968u);
    EXPECT_EQ(orvelle::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(orvelle::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(orvelle::fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(NewId, LowerCaseVersionFourUuidsThatDiffer) {
    // The 4 that opens the third group is the UUID version, and 8, 9, a or b opening the fourth is
    // the variant. Upper-case digits and braces do not match.
    const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    // The set drops repeats, so a size below 100 at the end means that an id came twice.
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = orvelle::newId();
        EXPECT_TRUE(shape.match(QString::fromStdString(id)).hasMatch()) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(PathJoin, SingleSeparators) {
    // A slash on both sides of the seam shrinks to one.
    EXPECT_EQ(orvelle::joinPath(QStringLiteral("/a/"), QStringLiteral("/b")), QStringLiteral("/a/b"));
    EXPECT_EQ(orvelle::joinPath(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c.json")),
              QStringLiteral("a/b/c.json"));
    // The root's own slash is kept and not doubled.
    EXPECT_EQ(orvelle::joinPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
    // An empty first part adds no slash, which would turn a relative path into an absolute one.
    EXPECT_EQ(orvelle::joinPath(QString(), QStringLiteral("x")), QStringLiteral("x"));
}

TEST(UserFolders, WindowsVariablesFirstThenXdgThenHome) {
    orvelle::testing::ScopedUserFolders folders;
    EXPECT_EQ(orvelle::channels::roamingOrvelleFolder(), folders.roaming() + QStringLiteral("/Orvelle"));
    EXPECT_EQ(orvelle::channels::localOrvelleFolder(), folders.local() + QStringLiteral("/Orvelle"));

    // With both Windows variables gone, the roaming folder follows XDG_DATA_HOME. XDG_STATE_HOME
    // is unset as well, so the local folder falls back to .local/state under the home folder.
    orvelle::testing::ScopedEnvironment environment;
    environment.unset("APPDATA");
    environment.unset("LOCALAPPDATA");
    environment.set("XDG_DATA_HOME", QStringLiteral("/xdg/data"));
    environment.unset("XDG_STATE_HOME");
    EXPECT_EQ(orvelle::channels::roamingOrvelleFolder(), QStringLiteral("/xdg/data/Orvelle"));
    EXPECT_EQ(orvelle::channels::localOrvelleFolder(), folders.home() + QStringLiteral("/.local/state/Orvelle"));
}

TEST(AppDataFolders, SubfoldersJoinOnceAndAreNotCreated) {
    orvelle::testing::ScopedUserFolders folders;
    EXPECT_EQ(orvelle::appDataDirectory(), folders.roaming() + QStringLiteral("/Orvelle"));
    const QString cache = orvelle::appDataSubdirectory(QStringLiteral("telemetry_cache"));
    EXPECT_EQ(cache, folders.roaming() + QStringLiteral("/Orvelle/telemetry_cache"));
    // Asking for the path has no effect on the disk, so whoever writes there must create the
    // folder first.
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_EQ(orvelle::localAppDataDirectory(), folders.local() + QStringLiteral("/Orvelle"));
}

TEST(PathNames, FileNameAndStem) {
    struct Case {
        const char* path;
        const char* name;
        const char* stem;
    };
    // Both kinds of slash separate folders on any platform, even mixed in one path. The stem ends
    // at the last dot, so clip.tar.gz gives clip.tar, but a dot that opens or closes the name
    // starts no extension: .profile and a. are their own stems.
    const Case cases[] = {
        {"/media/ride/VID_0001.insv", "VID_0001.insv", "VID_0001"},
        {R"(C:\Users\me\track.gpx)", "track.gpx", "track"},
        {"mixed\\folder/clip.tar.gz", "clip.tar.gz", "clip.tar"},
        {"/home/me/.profile", ".profile", ".profile"},
        {"noext", "noext", "noext"},
        {"folder/", "", ""},
        {"a.", "a.", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvelle::fileNameFromPath(c.path), c.name) << c.path;
        EXPECT_EQ(orvelle::fileStemFromPath(c.path), c.stem) << c.path;
    }
}

// Names taken from media are cut to what one folder entry can hold (255 bytes of UTF-8), keeping
// the program's own tail whole and never splitting a character.
TEST(PathNames, LongNamesAreCutBetweenCharactersToFitAFolderEntry) {
    const auto times = [](const QString& text, int count) { return text.repeated(count); };
    const QString tail = QStringLiteral("_timeline_composite_720p.mp4");  // 28 bytes: 227 left
    const QString decomposedE = QStringLiteral("e\u0301");                // e and its accent: 3 bytes
    struct Case {
        const char* what;
        QString stem;
        QString tail;
        QString expected;
    };
    // The tail leaves 255 - 28 = 227 bytes for the stem. Two-byte letters fill 113 * 2 = 226,
    // three-byte ones 75 * 3 = 225 and four-byte ones 56 * 4 = 224, and the rest stays unused. For
    // the accented e, 2 bytes remain after 75 pairs; a bare e would fit there, but it would lose
    // its accent, so it is left out.
    const std::vector<Case> cases{
        {"short names stay", QStringLiteral("ride"), tail, QStringLiteral("ride") + tail},
        {"exactly full", times(QStringLiteral("x"), 227), tail, times(QStringLiteral("x"), 227) + tail},
        {"one byte too many", times(QStringLiteral("x"), 228), tail, times(QStringLiteral("x"), 227) + tail},
        {"the reviewer's 236 x", times(QStringLiteral("x"), 236), tail, times(QStringLiteral("x"), 227) + tail},
        {"two-byte letters: an odd room leaves a byte free", times(QStringLiteral("\u00E9"), 120), tail,
         times(QStringLiteral("\u00E9"), 113) + tail},
        {"three-byte characters", times(QStringLiteral("\u65E5\u672C"), 40), tail,
         times(QStringLiteral("\u65E5\u672C"), 37) + QStringLiteral("\u65E5") + tail},
        {"four-byte characters (two UTF-16 units each)", times(QStringLiteral("\U0001F6B4"), 60), tail,
         times(QStringLiteral("\U0001F6B4"), 56) + tail},
        {"a letter is not parted from its accent", times(decomposedE, 80), tail, times(decomposedE, 75) + tail},
        {"a tail that alone is too long comes whole", QStringLiteral("ride"), times(QStringLiteral("t"), 256),
         times(QStringLiteral("t"), 256)},
    };
    for (const Case& c : cases) {
        const QString fitted = orvelle::fitFileName(c.stem, c.tail);
        EXPECT_EQ(fitted, c.expected) << c.what;
        // A tail over the limit is the one case where the result may be too long: the stem is
        // dropped, and the 256 bytes of tail come back uncut.
        if (c.tail.toUtf8().size() <= orvelle::kMaxFileNameBytes) {
            EXPECT_LE(fitted.toUtf8().size(), orvelle::kMaxFileNameBytes) << c.what;
        }
    }
}

TEST(PathNames, FileExtensionLabels) {
    // The label is the lower-cased text after the last dot. No dot, nothing after it or an empty
    // path gives unknown, so the label is never empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/media/A.MP4", "mp4"}, {"clip", "unknown"}, {"clip.", "unknown"}, {"archive.tar.GZ", "gz"}, {"", "unknown"},
    };
    for (const auto& [path, label] : cases) {
        EXPECT_EQ(orvelle::fileExtensionLabel(QString::fromUtf8(path)), label) << path;
    }
}

TEST(FailureText, IsTheMessageOrUnknownError) {
    // The message bytes are read as UTF-8, so C3 A9 becomes one accented letter and not two
    // characters.
    EXPECT_EQ(orvelle::failureText(std::make_exception_ptr(std::runtime_error("Disk full \xc3\xa9"))),
              QStringLiteral("Disk full \u00e9"));
    // An int can be thrown too and carries no message, so the fixed text stands in.
    EXPECT_EQ(orvelle::failureText(std::make_exception_ptr(42)), QStringLiteral("Unknown error"));
}
