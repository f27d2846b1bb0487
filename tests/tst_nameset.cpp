#include "toolkit/NameSet.h"

#include <QRandomGenerator>
#include <QtTest>

#include <set>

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
        QVERIFY(set.Insert(QStringLiteral("Image1")));
        QVERIFY(set.Contains(QStringLiteral("image1")));
        QVERIFY(set.Contains(QStringLiteral("IMAGE1")));
        QVERIFY(!set.Insert(QStringLiteral("iMaGe1")));
        QCOMPARE(set.Size(), 1);
        // Only ASCII letters fold.
        QVERIFY(set.Insert(QStringLiteral("\u00c9")));
        QVERIFY(!set.Contains(QStringLiteral("\u00e9")));
        set.Remove(QStringLiteral("IMAGE1"));
        QVERIFY(!set.Contains(QStringLiteral("Image1")));
        set.Remove(QStringLiteral("never there"));
        QCOMPARE(set.Size(), 1);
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
                QCOMPARE(set.Insert(spelled), reference.insert(folded(spelled)).second);
                break;
            case 1:
                set.Remove(spelled);
                reference.erase(folded(spelled));
                break;
            default:
                QCOMPARE(set.Contains(spelled), reference.count(folded(spelled)) == 1);
            }
            QCOMPARE(size_t(set.Size()), reference.size());
        }
        for (int i = 0; i < 3000; ++i) {
            const QString name = QStringLiteral("PC%1").arg(i);
            QCOMPARE(set.Contains(name), reference.count(folded(name)) == 1);
        }
        // Cleared, it holds nothing and takes names again.
        set.Clear();
        QCOMPARE(set.Size(), 0);
        QVERIFY(!set.Contains(QStringLiteral("pc1")));
        QVERIFY(set.Insert(QStringLiteral("PC1")));
        QVERIFY(set.Contains(QStringLiteral("pc1")));
    }
};

QTEST_GUILESS_MAIN(TestNameSet)
#include "tst_nameset.moc"
