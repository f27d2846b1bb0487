#include "ini/IniFile.h"

// Placeholder until the INI object lands.
class IniText {};
TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}
TIniFile::~TIniFile() = default;
QString TIniFile::ReadString(QStringView, QStringView, const QString &def) { return def; }
std::int32_t TIniFile::ReadInteger(QStringView, QStringView, std::int32_t def) { return def; }
void TIniFile::WriteString(QStringView, QStringView, QStringView) {}
void TIniFile::WriteInteger(QStringView, QStringView, std::int32_t) {}
void TIniFile::UpdateFile() {}
