/*
 * Looks up form texts in the language service by id; without a registered service the text is
 * empty.
 */
#include "mainwindow/VNTTexts.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"

namespace vnt {

QString MwTxt(int id)
{
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    if (!lang)
        return {};
    QString t = QString::fromStdString(lang->Entry(id));
    t.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return t;
}

} // namespace vnt
