#include "base/NameIndex.h"
#include "base/NameSet.h"
#include "tests/NameIndexProbe.h"

#include <QRandomGenerator>
#include <QtTest>

#include <set>
#include <string>
#include <vector>

// The set of component names: ASCII case ignored, and after any run of
// inserts and removes it holds exactly what a plain set of folded names holds.
class TestNameSet : public QObject
{
    Q_OBJECT

    static QString folded(const QString &name)
    {
        QString out = name;
        for (QChar &c : out)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        return out;
    }

private slots:
    void asciiCase()
    {
        NameSet set;
        QVERIFY(set.insert(QStringLiteral("Image1")));
        QVERIFY(set.contains(QStringLiteral("image1")));
        QVERIFY(set.contains(QStringLiteral("IMAGE1")));
        QVERIFY(!set.insert(QStringLiteral("iMaGe1")));
        QCOMPARE(set.size(), 1);
        // Only ASCII letters fold.
        QVERIFY(set.insert(QStringLiteral("\u00c9")));
        QVERIFY(!set.contains(QStringLiteral("\u00e9")));
        set.remove(QStringLiteral("IMAGE1"));
        QVERIFY(!set.contains(QStringLiteral("Image1")));
        set.remove(QStringLiteral("never there"));
        QCOMPARE(set.size(), 1);
    }

    // Names longer than the index folds in one go ignore the case of ASCII letters too.
    void longNames_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("128 bytes") << 128;
        QTest::newRow("129 bytes") << 129;
        QTest::newRow("1000 bytes") << 1000;
    }

    void longNames()
    {
        QFETCH(int, length);
        const QString name = QStringLiteral("Pc") + QString(length - 2, u'x');
        NameSet set;
        QVERIFY(set.insert(name.toLower()));
        QVERIFY(set.contains(name.toUpper()));
        QVERIFY(!set.insert(name));
        QVERIFY(!set.contains(name.left(length - 1)));
        set.remove(name.toUpper());
        QCOMPARE(set.size(), 0);
        QVERIFY(!set.contains(name.toLower()));
    }

    // Many names, removed in another order than added, with growth between:
    // runs of probing slots stay whole across removals.
    void againstPlainSet()
    {
        NameSet set;
        std::set<QString> reference;
        QRandomGenerator random(5);
        for (int step = 0; step < 200000; ++step) {
            const QString name = QStringLiteral("pc%1").arg(random.bounded(3000));
            const QString spelled = random.bounded(2) ? name.toUpper() : name;
            switch (random.bounded(3)) {
            case 0:
                QCOMPARE(set.insert(spelled), reference.insert(folded(spelled)).second);
                break;
            case 1:
                set.remove(spelled);
                reference.erase(folded(spelled));
                break;
            default:
                QCOMPARE(set.contains(spelled), reference.count(folded(spelled)) == 1);
            }
            QCOMPARE(size_t(set.size()), reference.size());
        }
        for (int i = 0; i < 3000; ++i) {
            const QString name = QStringLiteral("PC%1").arg(i);
            QCOMPARE(set.contains(name), reference.count(folded(name)) == 1);
        }
        // Cleared, it holds nothing and takes names again.
        set.clear();
        QCOMPARE(set.size(), 0);
        QVERIFY(!set.contains(QStringLiteral("pc1")));
        QVERIFY(set.insert(QStringLiteral("PC1")));
        QVERIFY(set.contains(QStringLiteral("pc1")));
    }

    // Names chosen so that the unkeyed hash puts them all in the first 64
    // places of the table pile up there; the index's own random key spreads
    // them again, so each lookup looks at a few places only.
    void chosenNamesCannotFlood()
    {
        constexpr std::size_t kNames = 5000;
        const std::size_t places = NameIndexProbe::placesFor(kNames);
        std::vector<std::string> names;
        for (std::uint64_t i = 0; names.size() < kNames; ++i) {
            std::string name = "Pc" + std::to_string(i);
            if (NameIndexProbe::placeAmong(NameIndexProbe::unkeyedHashOf(name), places) < 64)
                names.push_back(std::move(name));
        }
        const auto probesOf = [&](NameIndex &index) {
            index.reserve(kNames);
            for (std::uint32_t i = 0; i < kNames; ++i)
                QVERIFY(index.insert(names[i], i));
            for (std::uint32_t i = 0; i < kNames; ++i)
                QCOMPARE(index.find(names[i]), i);
            QCOMPARE(index.find("pc-none"), NameIndex::kNone);
        };
        const NameIndex::NameOf nameOf = [&](std::uint32_t i) { return std::string_view(names[i]); };
        NameIndex unkeyed = NameIndexProbe::unkeyed(nameOf);
        probesOf(unkeyed);
        NameIndex keyed(nameOf);
        probesOf(keyed);
        qInfo("probes for %zu names: unkeyed %llu, keyed %llu", kNames, (unsigned long long)NameIndexProbe::probes(unkeyed),
              (unsigned long long)NameIndexProbe::probes(keyed));
        QVERIFY(NameIndexProbe::probes(unkeyed) > 100 * 2 * kNames); // the names do collide without the key
        QVERIFY(NameIndexProbe::probes(keyed) < 4 * 2 * kNames);
    }
};

QTEST_GUILESS_MAIN(TestNameSet)
#include "tst_nameset.moc"
