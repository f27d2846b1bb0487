#include "toolkit/Form.h"

#include "toolkit/Errors.h"

#include <cstdint>

namespace {

// The ASCII letter c in lower case; every other character unchanged.
char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// The hash of text with its ASCII letters in lower case: FNV-1a over the
// characters, its bits mixed at the end so that every bit counts.
size_t asciiCaseHash(const QString &text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (QChar c : text)
        h = (h ^ asciiLower(c.unicode())) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return size_t(h);
}

} // namespace

AsciiCaseName::AsciiCaseName(QString text) : m_text(std::move(text)), m_hash(asciiCaseHash(m_text)) {}

bool operator==(const AsciiCaseName &x, const AsciiCaseName &y) noexcept
{
    if (x.m_hash != y.m_hash || x.m_text.size() != y.m_text.size())
        return false;
    for (qsizetype i = 0; i < x.m_text.size(); ++i)
        if (asciiLower(x.m_text[i].unicode()) != asciiLower(y.m_text[i].unicode()))
            return false;
    return true;
}

TForm::TForm(QWidget *parent) : QWidget(parent) {}

TForm::~TForm()
{
    // Controls die before the names they hold are forgotten.
    const auto children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

bool TForm::HasComponentNamed(const QString &name) const
{
    return !name.isEmpty() && m_componentNames.contains(AsciiCaseName(name));
}

void TForm::RenameComponent(const QString &oldName, const QString &newName)
{
    if (!newName.isEmpty()) {
        if (!IsValidIdent(newName))
            throw EComponentError(QStringLiteral("''%1'' is not a valid component name").arg(newName));
        AsciiCaseName key(newName);
        if (!oldName.isEmpty() && key == AsciiCaseName(oldName)) {
            // Another spelling of the component's own name is no clash.
            RemoveComponentName(oldName);
            m_componentNames.insert(std::move(key), {});
            return;
        }
        // One look into the set: a name already there leaves the set as it was.
        const qsizetype before = m_componentNames.size();
        m_componentNames.insert(std::move(key), {});
        if (m_componentNames.size() == before)
            throw EComponentError(QStringLiteral("A component named %1 already exists").arg(newName));
        RemoveComponentName(oldName);
        return;
    }
    RemoveComponentName(oldName);
}

void TForm::RemoveComponentName(const QString &name)
{
    if (!name.isEmpty())
        m_componentNames.remove(AsciiCaseName(name));
}

QScrollBar *TForm::HorzScrollBar()
{
    if (!m_horzScrollBar) {
        m_horzScrollBar = new QScrollBar(Qt::Horizontal, this);
        m_horzScrollBar->hide();
    }
    return m_horzScrollBar;
}

void TForm::NameControl(QObject *control, const QString &name)
{
    RenameComponent(QString(), name);
    control->setObjectName(name);
}

bool IsValidIdent(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (digit && i > 0)))
            return false;
    }
    return true;
}
