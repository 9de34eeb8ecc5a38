/*
 * Checks that the collector decodes UTF-8 across append calls and stops at its character limit,
 * 65536 unless the constructor is given another.
 */
#include <gtest/gtest.h>

#include "util/model/bounded_text_collector.h"

using orvelle::BoundedTextCollector;

TEST(BoundedTextCollector, KeepsExactlyTheFirst65536CharactersOfALongerStream) {
    BoundedTextCollector collector;
    const QByteArray chunk(1000, 'x');
    for (int i = 0; i < 70; ++i) {
        collector.append(chunk);
    }
    EXPECT_EQ(collector.text().size(), 65536);
}

TEST(BoundedTextCollector, DecodesCharactersSplitAcrossChunksAndReplacesMalformedBytes) {
    BoundedTextCollector collector(8);
    const QByteArray text = QStringLiteral("é€").toUtf8();  // 2 + 3 bytes
    collector.append(text.left(1));
    collector.append(text.mid(1, 2));
    collector.append(text.mid(3));
    collector.append(QByteArray("\xff", 1));
    // é, € and the replacement character fill three of the eight places, so only abcde still fits.
    collector.append("abcdefgh");
    EXPECT_EQ(collector.text(), QStringLiteral("é€\uFFFDabcde"));
}
