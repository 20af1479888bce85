/*
 * Joins translated protocol sentences into one line, and explains an upload error code through
 * them.
 */
#include "app/station/ErrorWords.h"

#include <QCoreApplication>

#include "protocol/UploadError.h"

namespace quillet::app::station {

QString translated(const protocol::Sentences& sentences) {
    QString out;
    for (const auto& s : sentences) {
        // A space goes only between sentences, so one sentence gives no leading space and none
        // gives an empty string.
        if (!out.isEmpty()) out += QLatin1Char(' ');
        // The untranslated template is the lookup key, so values are filled in only after
        // translating.
        const QString text = QCoreApplication::translate("Explanation", s.text);
        out += QString::fromStdString(protocol::filled(text.toStdString(), s.values));
    }
    return out;
}

QString explainCode(uint16_t code, bool bootImage, protocol::FrontEnd front) {
    return translated(protocol::explainError(code, bootImage, front));
}

}  // namespace quillet::app::station
