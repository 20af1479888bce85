#include "app/Translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace quillet::app {

void installTranslations() {
    static bool done = false;
    if (done) return;
    done = true;
    // The user's languages in their order (LANGUAGE, LC_ALL, LC_MESSAGES,
    // LANG; on Windows the display language): the first with a translation.
    const QLocale locale;
    auto* own = new QTranslator(QCoreApplication::instance());
    if (own->load(locale, QStringLiteral("quillet"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(own);
    else
        delete own;
}

}  // namespace quillet::app
