// The main window's terminal tab: a terminal page on the property page, its
// actions, and the host history the host combos share.
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTEmulVT.h"
#include "workbench/VNTTermPage.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vnt {

void ApplyPropertyPageTexts(TfrmMain &window);

void TfrmMain::BuildTermPage()
{
    tsTerm = new QWidget;
    tsTerm->setObjectName(QStringLiteral("tsTerm"));
    auto *layout = new QVBoxLayout(tsTerm);
    layout->setContentsMargins(0, 0, 0, 0);
    pcProperties->addTab(tsTerm, QStringLiteral("Terminal"));
    // Leaving a page of the property page proposes the definition's host; the
    // terminal's own page is built when it first shows.
    connect(pcProperties, &QTabWidget::currentChanged, this, [this](int index) {
        if (pcProperties->widget(index) == tsTerm)
            Term();
        ProposeTermHost();
    });
    // The last page is in place: the page's texts, as a language change sets them.
    ApplyPropertyPageTexts(*this);
}

TTermPage *TfrmMain::Term()
{
    if (TermPage || !tsTerm)
        return TermPage;
    TermPage = new TTermPage(tsTerm);
    TermPage->ClearOnClose = true;
    tsTerm->layout()->addWidget(TermPage);
    // On a page that shows already the terminal shows now, not after the next event round.
    TermPage->show();
    actTermConnect = TermPage->actConnect;
    actTermDisconnect = TermPage->actDisconnect;
    actTermSettings = TermPage->actSettings;
    TermPage->OnConnectedChange = [this](bool connected) { FTermConnected = connected; };
    TermPage->OnHostsChanged = [this] { RefreshHosts(); };
    TermPage->OnAddMessage = [this](const QString &text) { AddMessage(text); };
    TermPage->InitLanguage();
    ApplyPropertyPageTexts(*this);
    TermPage->RefreshHosts();
    ProposeTermHost();
    return TermPage;
}

void TfrmMain::RefreshHosts()
{
    if (TermPage)
        TermPage->RefreshHosts();
    TSettingsDefinition *s = Settings();
    for (QComboBox *combo : m_hostCombos) {
        const QSignalBlocker block(combo);
        const QString selected = combo->currentIndex() >= 0 ? combo->currentText() : QString();
        combo->clear();
        for (const std::string &h : s ? s->HostNames : std::vector<std::string>{})
            combo->addItem(QString::fromStdString(h));
        combo->setCurrentIndex(selected.isEmpty() ? -1 : combo->findText(selected, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    }
}

void TfrmMain::ProposeTermHost()
{
    if (FTermConnected || !TermPage)
        return;
    if (TServerDefinitionV1 *def = CurDefinition())
        TermPage->ProposeHost(QString::fromStdString(def->GetAsString("HOSTNAME")));
}

} // namespace vnt
