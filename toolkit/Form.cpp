#include "toolkit/Form.h"

#include "toolkit/Errors.h"

namespace {

// The ASCII letter c in lower case; every other character unchanged.
char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

TForm::TForm(QWidget *parent) : QWidget(parent) {}

TForm::~TForm()
{
    // Controls die before the names they hold are forgotten.
    const auto children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

size_t TForm::AsciiCaseHash::operator()(const QString &s) const noexcept
{
    size_t h = 1469598103934665603ull;
    for (QChar c : s)
        h = (h ^ asciiLower(c.unicode())) * 1099511628211ull;
    return h;
}

bool TForm::AsciiCaseEqual::operator()(const QString &a, const QString &b) const noexcept
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    return true;
}

bool TForm::HasComponentNamed(const QString &name) const
{
    return m_componentNames.count(name) != 0;
}

void TForm::ValidateComponentName(const QString &name) const
{
    if (name.isEmpty())
        return;
    if (!IsValidIdent(name))
        throw EComponentError(QStringLiteral("''%1'' is not a valid component name").arg(name));
    if (HasComponentNamed(name))
        throw EComponentError(QStringLiteral("A component named %1 already exists").arg(name));
}

void TForm::InsertComponentName(const QString &name)
{
    if (!name.isEmpty())
        m_componentNames.insert(name);
}

void TForm::RemoveComponentName(const QString &name)
{
    if (!name.isEmpty())
        m_componentNames.erase(name);
}

QScrollBar *TForm::HorzScrollBar()
{
    if (!m_horzScrollBar) {
        m_horzScrollBar = new QScrollBar(Qt::Horizontal, this);
        m_horzScrollBar->hide();
    }
    return m_horzScrollBar;
}

void TForm::NameControl(QWidget *control, const QString &name)
{
    ValidateComponentName(name);
    control->setObjectName(name);
    InsertComponentName(name);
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
