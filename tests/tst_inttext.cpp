/*
 * Checks which strings convert to a 32-bit int, what value they give and what the failure message
 * says. The rule table runs through both the UTF-16 and the UTF-8 overload of TryStrToInt, then
 * through StrToInt or StrToIntDef, so the entry points are held to the same answers. The
 * quotedText table looks only at the exception's message. Qt Test pairs each test slot with the
 * slot of the same name plus _data, so the column names and types declared there must match the
 * QFETCH calls.
 */
#include "base/Errors.h"
#include "base/IntText.h"

#include <QtTest>

// The integer text rule, as the count box and the layout file's numbers use it.
class TestIntText : public QObject
{
    Q_OBJECT

private slots:
    void rule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");

        QTest::newRow("decimal") << "7" << true << 7;
        QTest::newRow("plus") << "+7" << true << 7;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("dollar hex") << "$7" << true << 7;
        QTest::newRow("x hex") << "x7" << true << 7;
        QTest::newRow("X hex") << "X7" << true << 7;
        QTest::newRow("0x hex") << "0x7" << true << 7;
        QTest::newRow("0X hex") << "0X7" << true << 7;
        QTest::newRow("leading blanks") << "   7" << true << 7;
        QTest::newRow("hex letters") << "$1E" << true << 30;
        QTest::newRow("hex lower") << "0x1e" << true << 30;
        QTest::newRow("hex $32") << "$32" << true << 50;
        QTest::newRow("minus zero") << "-0" << true << 0;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int, so negating that
        // literal would not be an int expression.
        QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
        // Hex digits give the 32-bit pattern rather than a magnitude, so eight F digits are -1 and
        // $80000000 is the minimum.
        QTest::newRow("hex all ones") << "$FFFFFFFF" << true << -1;
        QTest::newRow("hex sign bit") << "$80000000" << true << int(-2147483647 - 1);
        QTest::newRow("negated hex") << "-$10" << true << -16;
        // Negating the pattern 80000000 modulo 2^32 gives the same pattern, so the minimum stays
        // the minimum.
        QTest::newRow("negated hex minimum") << "-$80000000" << true << int(-2147483647 - 1);
        // Ten digits pass because leading zeros do not count; $100000000 below fails because its
        // value needs 33 bits.
        QTest::newRow("hex leading zeros beyond eight") << "$00000000FF" << true << 255;
        QTest::newRow("decimal leading zeros") << "-0000000000002147483648" << true << int(-2147483647 - 1);

        // From here on the rows are rejected; their 0 is a filler, since rule() compares value
        // only when valid is true.
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("trailing blank") << "7 " << false << 0;
        QTest::newRow("blank after sign") << "- 7" << false << 0;
        QTest::newRow("two signs") << "+-7" << false << 0;
        QTest::newRow("decimal point") << "7.0" << false << 0;
        // Without a hex prefix the e is no digit, and it is not read as an exponent either.
        QTest::newRow("exponent") << "1e3" << false << 0;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("prefix alone") << "$" << false << 0;
        QTest::newRow("0x alone") << "0x" << false << 0;
        QTest::newRow("sign and prefix alone") << "-x" << false << 0;
        // The same magnitude is accepted as $80000000, but decimal text must fit the signed range.
        QTest::newRow("above max") << "2147483648" << false << 0;
        QTest::newRow("below min") << "-2147483649" << false << 0;
        QTest::newRow("huge") << "99999999999999999999999" << false << 0;
        QTest::newRow("nine hex digits") << "$100000000" << false << 0;
        QTest::newRow("hex digit outside range") << "$1G" << false << 0;
        QTest::newRow("tab is not a blank") << "\t7" << false << 0;
        // These bytes are U+FF17, a digit to Unicode but not to this rule.
        QTest::newRow("full-width digit") << QString::fromUtf8("\xEF\xBC\x97") << false << 0;
        QTest::newRow("double prefix") << "$0x7" << false << 0;
        // The explicit length 2 keeps the NUL in the string; without it the text would end at "7"
        // and be valid.
        QTest::newRow("nul inside") << QString::fromLatin1("7\0", 2) << false << 0;
    }

    void rule()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);

        const auto utf16 = TryStrToInt(QStringView(text));
        const QByteArray bytes = text.toUtf8();
        // The view only points into bytes, which must therefore outlive the call; passing the size
        // lets an embedded NUL through.
        const auto utf8 = TryStrToInt(std::string_view(bytes.constData(), size_t(bytes.size())));
        QCOMPARE(utf16.has_value(), valid);
        QCOMPARE(utf8.has_value(), valid);
        if (valid) {
            QCOMPARE(*utf16, value);
            QCOMPARE(*utf8, value);
            QCOMPARE(StrToInt(text), value);
        } else {
            // No row expects -77, so getting it back shows that the default was used.
            QCOMPARE(StrToIntDef(QStringView(text), -77), -77);
            try {
                StrToInt(text);
                QFAIL("no conversion error");
            } catch (const EConvertError &e) {
                // U+2068 and U+2069 isolate the quoted text, so that its writing direction cannot
                // reorder the words around it.
                QCOMPARE(e.message(), QStringLiteral("'\u2068%1\u2069' is not a valid integer value").arg(text));
            }
        }
    }

    // The conversion error quotes the text as it stands up to 256
    // characters, and its first 256 and "…" beyond, so that its box lays out
    // at once whatever was typed; a surrogate pair counts as one character
    // and is never cut.
    void quotedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");

        const QString accent(1, QChar(0x0301));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units
        const QString ellipsis(1, QChar(0x2026));
        QTest::newRow("256 letters, whole") << QString(256, u'x') << QString(256, u'x');
        QTest::newRow("257 letters, cut") << QString(257, u'x') << QString(256, u'x') + ellipsis;
        // 260 characters in all: the 10 blanks use up part of the 256, leaving room for 246
        // sevens.
        QTest::newRow("leading blanks count") << QString(10, u' ') + QString(250, u'7') << QString(10, u' ') + QString(246, u'7') + ellipsis;
        QTest::newRow("16,000 combining accents") << accent.repeated(16000) << accent.repeated(256) + ellipsis;
        QTest::newRow("32,767 digits") << QString(32767, u'9') << QString(256, u'9') + ellipsis;
        // 512 UTF-16 units but 256 characters, so a limit counted in units would wrongly cut this
        // text.
        QTest::newRow("256 characters in surrogate pairs, whole") << emoji.repeated(256) << emoji.repeated(256);
        // The pair is character 256 and takes units 256 and 257, so it stays and only "yz" goes.
        QTest::newRow("a surrogate pair at the cut")
            << QString(255, u'x') + emoji + QStringLiteral("yz") << QString(255, u'x') + emoji + ellipsis;
        QTest::newRow("a lone high surrogate at the cut")
            << QString(255, u'x') + QChar(0xD83D) + QStringLiteral("yz") << QString(255, u'x') + QChar(0xD83D) + ellipsis;
    }

    void quotedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        try {
            StrToInt(text);
            QFAIL("no conversion error");
        } catch (const EConvertError &e) {
            QCOMPARE(e.message(), QStringLiteral("'\u2068%1\u2069' is not a valid integer value").arg(quoted));
        }
    }
};

QTEST_GUILESS_MAIN(TestIntText)
#include "tst_inttext.moc"
