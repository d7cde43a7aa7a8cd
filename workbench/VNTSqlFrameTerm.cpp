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
    // The frame's page control has two pages: arriving on the terminal page is
    // leaving the SQL page. The terminal's own page is built when it first shows.
    connect(pcSql, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) {
            Term();
            pcSqlChanging();
        }
    });
}

TTermPage *TfraSql::Term()
{
    if (TermPage)
        return TermPage;
    TermPage = new TTermPage(tsTerminal);
    tsTerminal->layout()->addWidget(TermPage);
    // On a page that shows already the terminal shows now, not after the next event round.
    TermPage->show();
    TermPage->OnAddMessage = [this](const QString &text) {
        if (OnAddMessage)
            OnAddMessage(text);
    };
    TermPage->InitLanguage();
    TermPage->lblHost->setText(Txt(3119, "Host"));
    TermPage->RefreshHosts();
    return TermPage;
}

void TfraSql::pcSqlChanging()
{
    if (!TermPage || TermPage->Connected())
        return;
    const TServerDefinitionV1 *def = m_def;
    TermPage->ProposeHost(def ? QString::fromStdString(def->GetAsString("HOSTNAME")) : QString());
}

} // namespace vnt
