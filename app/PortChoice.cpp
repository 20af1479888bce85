/*
 * Builds and maintains the port drop-down. naturalOrder sorts the names with naturalLess.
 * fillPorts puts them in the list and gives each entry a "usb:" key, a tooltip and an accessible
 * description where its facts have them. chosenPortKey reads the selection's key before a refill,
 * and keepChosenPort selects that key again afterwards, adding a greyed entry flagged absent when
 * the port is gone. dropUnchosenAbsentPorts removes flagged entries once the selection has moved
 * off them.
 */
#include "app/PortChoice.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

namespace quillet::app {

namespace {

// True only on entries that keepChosenPort inserted for a port the system does not list now;
// isAbsentPort reads it.
constexpr int kAbsentRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;  // "usb:LOCATION" of a port that has one

// Joins location, adapter and serial number with ", " and skips the empty ones, e.g. location
// "1-1.4" and serial "A1" give "USB 1-1.4, serial number A1"; an empty result means fillPorts sets
// no tooltip.
QString describe(const serial::PortFacts& p) {
    QStringList parts;
    if (!p.location.empty())
        parts << QCoreApplication::translate("quillet::app::TForm1", "USB %1")
                     .arg(QString::fromStdString(p.location));
    if (const std::string adapter = p.adapter(); !adapter.empty())
        parts << QString::fromStdString(adapter);
    if (!p.serial.empty())
        parts << QCoreApplication::translate("quillet::app::TForm1", "serial number %1")
                     .arg(QString::fromStdString(p.serial));
    return parts.join(QStringLiteral(", "));
}

// A "usb:" key is matched by the key role only, never by text, so another adapter now under the
// old name is not picked; no match gives -1.
int entryOf(const QComboBox& list, const QString& chosen) {
    if (chosen.startsWith(QStringLiteral("usb:"))) {
        for (int i = 0; i < list.count(); ++i)
            if (list.itemData(i, kKeyRole).toString() == chosen) return i;
        return -1;
    }
    // MatchFixedString: the whole entry, letter case ignored.
    return list.findText(chosen, Qt::MatchFixedString);
}

// Digit runs compare as numbers (leading zeros aside), the rest letter by
// letter with case ignored. Independent of the user's locale.
bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a[i].isDigit()) ++i;
            while (j < b.size() && b[j].isDigit()) ++j;
            QStringView x = QStringView(a).mid(si, i - si), y = QStringView(b).mid(sj, j - sj);
            while (x.size() > 1 && x[0] == u'0') x = x.mid(1);
            while (y.size() > 1 && y[0] == u'0') y = y.mid(1);
            // Digit runs are compared by length after leading zeros are stripped, then by digits,
            // so "ttyUSB2" < "ttyUSB10" (run "2" is shorter than "10") without converting to
            // integers; "007" and "7" tie and the scan continues.
            if (x.size() != y.size()) return x.size() < y.size();
            if (const int c = x.compare(y); c != 0) return c < 0;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y) return x < y;
        ++i, ++j;
    }
    // One string ran out: the one with less left is less, so a prefix sorts first, and equal
    // strings are not less than each other.
    return a.size() - i < b.size() - j;
}

}  // namespace

QStringList naturalOrder(const std::vector<std::string>& names) {
    QStringList sorted;
    for (const std::string& name : names) sorted << QString::fromStdString(name);
    // Stable, so names that naturalLess ranks equal, such as "COM1" and "com1" or "x01" and "x1",
    // keep their input order.
    std::stable_sort(sorted.begin(), sorted.end(), naturalLess);
    return sorted;
}

void fillPorts(QComboBox& list, const QStringList& names) {
    list.clear();
    list.addItems(names);
}

void fillPorts(QComboBox& list, const std::vector<serial::PortFacts>& ports) {
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(p.name);
    fillPorts(list, naturalOrder(names));
    for (const auto& p : ports) {
        const int at = list.findText(QString::fromStdString(p.name), Qt::MatchExactly);
        if (at < 0) continue;
        if (!p.location.empty())
            list.setItemData(at, QString::fromStdString(serial::rememberedPort(p)), kKeyRole);
        if (const QString text = describe(p); !text.isEmpty()) {
            list.setItemData(at, text, Qt::ToolTipRole);
            list.setItemData(at, text, Qt::AccessibleDescriptionRole);
        }
    }
}

QString chosenPortKey(const QComboBox& list) {
    const int at = list.currentIndex();
    if (at < 0) return {};
    const QString key = list.itemData(at, kKeyRole).toString();
    // A port without a location is remembered by its shown name.
    return key.isEmpty() ? list.itemText(at) : key;
}

void keepChosenPort(QComboBox& list, const QString& chosen) {
    const int found = entryOf(list, chosen);
    // Found: select it. Empty choice: select the first entry, or -1 when the list is empty.
    if (found >= 0 || chosen.isEmpty()) {
        list.setCurrentIndex(found >= 0 ? found : (list.count() > 0 ? 0 : -1));
        return;
    }
    int at = 0;
    while (at < list.count() && !naturalLess(chosen, list.itemText(at))) ++at;
    list.insertItem(at, chosen);
    list.setItemData(at, true, kAbsentRole);
    if (chosen.startsWith(QStringLiteral("usb:"))) list.setItemData(at, chosen, kKeyRole);
    list.setItemData(at, QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text),
                     Qt::ForegroundRole);
    list.setItemData(at,
                     QCoreApplication::translate("quillet::app::TForm1",
                                                 "%1 is not connected now: it stays chosen and "
                                                 "is used again when it is back")
                         .arg(chosen),
                     Qt::ToolTipRole);
    // The screen-reader description repeats the tooltip just set.
    list.setItemData(at, list.itemData(at, Qt::ToolTipRole), Qt::AccessibleDescriptionRole);
    list.setCurrentIndex(at);
}

bool isAbsentPort(const QComboBox& list, int index) {
    return index >= 0 && list.itemData(index, kAbsentRole).toBool();
}

void dropUnchosenAbsentPorts(QComboBox& list) {
    // Walks backwards so removals do not shift unvisited indices; currentIndex is read again each
    // pass because removing an earlier entry moves it.
    for (int i = list.count() - 1; i >= 0; --i)
        if (i != list.currentIndex() && isAbsentPort(list, i)) list.removeItem(i);
}

}  // namespace quillet::app
