/*
 * Tests LogStore: how many continuation entries each block type takes, how a block number resolves
 * through BlockIndex and continuation entries to its head position and offset, and that this walk
 * stops at position 0.
 */
#include "unit/LogStore.h"

#include <QTest>

class TestLogStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void continuationEntries_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        // Each of these types takes no continuation entries.
        for (int t : {0, 1, 17, 20, 21, 26, 27, 255})
            QTest::addRow("type %d", t) << t << 0;
        QTest::newRow("18") << 18 << 1;
        QTest::newRow("19") << 19 << 1;
        QTest::newRow("22") << 22 << 2;
        QTest::newRow("23") << 23 << 9;
        QTest::newRow("24") << 24 << 9;
        QTest::newRow("25") << 25 << 9;
    }
    void continuationEntries()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QCOMPARE(ContinuationCount(type), count);
    }

    // A type-22 block at position 4 numbered 10: continuation entries 5 and 6 carry 11, 12.
    void resolveThroughContinuations()
    {
        auto s = std::make_unique<LogStore>();
        s->Blocks[4].Number = 10;
        s->Blocks[4].Type = 22;
        for (int k = 1; k <= 2; ++k) {
            s->Blocks[4 + k].Number = uint8_t(10 + k);
            s->Blocks[4 + k].Type = ContinuationType;
            // BlockIndex maps each block number to its position, continuation entries included.
            s->BlockIndex[10 + k] = uint8_t(4 + k);
        }
        s->BlockIndex[10] = 4;
        // Number 12 sits at position 6, two past the head at 4, so the result is (4, 2).
        QCOMPARE(s->ResolveBlock(12), std::make_pair(4, 2));
        QCOMPARE(s->ResolveBlock(10), std::make_pair(4, 0));
        QVERIFY(s->isKnownBlock(11));
        QVERIFY(!s->isKnownBlock(13));
        // A number past the three filled entries is unknown.
        QVERIFY(!s->isKnownBlock(112));
        QVERIFY(!s->isKnownBlock(-1));
    }

    // A hostile table of continuation entries down to position 0 never walks off the front.
    void resolveNeverLeavesTheTable()
    {
        auto s = std::make_unique<LogStore>();
        for (int p = 0; p < 3; ++p) {
            s->Blocks[p].Type = ContinuationType;
            s->Blocks[p].Number = uint8_t(p);
            s->BlockIndex[p] = uint8_t(p);
        }
        // Number 2 sits at position 2 and walks back over continuations until it reaches position
        // 0, giving (0, 2).
        QCOMPARE(s->ResolveBlock(2), std::make_pair(0, 2));
    }
};

QTEST_GUILESS_MAIN(TestLogStore)
#include "tst_logstore.moc"
