/*
 * Stores typed values through short-lived QSettings objects that share one file. The typed readers
 * go through stored(), which tells a missing key from a present one, and convert what it returns;
 * the setters go through write(), which syncs before returning. A missing or unconvertible value
 * reads as none, or as an empty list from textList().
 */
#include "app/platform/desktop/Settings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace corvinelle::platform::desktop::Settings {

namespace {

// A QSettings object is cheap: Qt keeps one parsed copy of the file per process and shares it.
QSettings store() { return QSettings(QStringLiteral("Corvinelle"), QStringLiteral("Corvinelle")); }

QString qKey(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

std::optional<QVariant> stored(std::string_view key) {
    const QSettings settings = store();
    QVariant value = settings.value(qKey(key));
    if (!value.isValid()) return std::nullopt;
    return value;
}

void write(std::string_view key, const QVariant& value) {
    QSettings settings = store();
    settings.setValue(qKey(key), value);
    // Besides writing, sync() takes in changes another process has made to the file meanwhile.
    settings.sync();
}

}  // namespace

bool contains(std::string_view key) { return store().contains(qKey(key)); }

void remove(std::string_view key) {
    QSettings settings = store();
    // QSettings nests keys by slash, not by dot, so removing "corvinelle" would leave
    // "corvinelle.recentDocuments" in place.
    settings.remove(qKey(key));
    settings.sync();
}

std::optional<std::string> text(std::string_view key) {
    const auto value = stored(key);
    if (!value || !value->canConvert<QString>()) return std::nullopt;
    return value->toString().toStdString();
}

void setText(std::string_view key, std::string_view value) {
    write(key, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

std::vector<std::string> textList(std::string_view key) {
    const auto value = stored(key);
    std::vector<std::string> result;
    if (!value) return result;
    // The native file writes a one-element list as a plain text; toStringList() takes both.
    for (const QString& item : value->toStringList()) result.push_back(item.toStdString());
    return result;
}

void setTextList(std::string_view key, const std::vector<std::string>& values) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& v : values) list.push_back(QString::fromStdString(v));
    write(key, list);
}

std::optional<bool> boolean(std::string_view key) {
    const auto value = stored(key);
    if (!value) return std::nullopt;
    // A bool set earlier in this process and the text read back from the file look the same after
    // toString(). Only the exact lower-case words count: "1" or "True" gives none.
    const QString t = value->toString();
    if (t == QLatin1String("true")) return true;
    if (t == QLatin1String("false")) return false;
    return std::nullopt;
}

void setBoolean(std::string_view key, bool value) { write(key, value); }

std::optional<double> number(std::string_view key) {
    const auto value = stored(key);
    if (!value) return std::nullopt;
    bool ok = false;
    const double result = value->toString().toDouble(&ok);
    if (!ok) return std::nullopt;
    return result;
}

void setNumber(std::string_view key, double value) { write(key, value); }

}  // namespace corvinelle::platform::desktop::Settings
