// The frame's terminal page: a terminal of its own, aimed by default at the host
// of the frame's server definition.
#include "workbench/VNTSqlFrame.h"

#include "core/settings/VNTSettings.h"
#include "ui/VNTPageControl.h"
#include "workbench/VNTTermPage.h"

#include <QVBoxLayout>

namespace vnt {

void TfraSql::BuildTerminalPage()
{
    auto *layout = new QVBoxLayout(tsTerminal);
    layout->setContentsMargins(0, 0, 0, 0);
    TermPage = new TTermPage(tsTerminal);
    layout->addWidget(TermPage);
    TermPage->OnAddMessage = [this](const QString &text) {
        if (OnAddMessage)
            OnAddMessage(text);
    };
    // The frame's page control has two pages: arriving on the terminal page is leaving the SQL page.
    connect(pcSql, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            pcSqlChanging();
    });
}

void TfraSql::pcSqlChanging()
{
    if (TermPage->Connected())
        return;
    const TServerDefinitionV1 *def = m_def;
    TermPage->ProposeHost(def ? QString::fromStdString(def->GetAsString("HOSTNAME")) : QString());
}

} // namespace vnt
