/*
 * Lets the operator choose the station's slots from a two-column table: a checkable port and a
 * slot name. The slots given come first, in their order, marked when their port is not among the
 * live ports, then the other live ports unticked. slots() reads the ticked rows top to bottom,
 * naming any unnamed one by its place; accept() closes the dialog only when 1 to kMaxSlots rows
 * are ticked, else shows why.
 */
#include "app/station/SlotsDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet::app::station {

SlotsDialog::SlotsDialog(const std::vector<Slot>& slots,
                         const std::vector<std::string>& livePorts, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Slots"));
    auto* intro = new QLabel(
        tr("Tick the ports that are slots of this station (1 to %1) and name them.")
            .arg(kMaxSlots),
        this);
    intro->setWordWrap(true);
    table_ = new QTableWidget(this);
    table_->setColumnCount(2);
    table_->setHorizontalHeaderLabels({tr("Port"), tr("Slot name")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setAccessibleName(tr("Ports and slots"));
    // Tab leaves the table for the buttons instead of moving from cell to cell.
    table_->setTabKeyNavigation(false);
    // Typing on a name cell starts editing it.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    const auto addRow = [this](const std::string& port, const QString& name, bool ticked,
                               bool live) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        auto* portItem = new QTableWidgetItem(
            live ? QString::fromStdString(port)
                 : tr("%1 (not there now)").arg(QString::fromStdString(port)));
        // The bare port name, kept apart from the shown text, which may carry "(not there now)";
        // slots() reads this.
        portItem->setData(Qt::UserRole, QString::fromStdString(port));
        // Checkable but not editable: only the name column takes typing.
        portItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        portItem->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        table_->setItem(row, 0, portItem);
        auto* nameItem = new QTableWidgetItem(name);
        table_->setItem(row, 1, nameItem);
    };
    // The slots first, in their order; then the other ports listed now.
    for (const Slot& s : slots) {
        const bool live = std::find(livePorts.begin(), livePorts.end(), s.port) != livePorts.end();
        addRow(s.port, QString::fromStdString(s.name), true, live);
    }
    for (const std::string& port : livePorts) {
        // A live port that is already a slot is listed once, in the slots' part.
        if (std::any_of(slots.begin(), slots.end(), [&](const Slot& s) { return s.port == port; }))
            continue;
        addRow(port, QString(), false, true);
    }
    table_->resizeColumnToContents(0);
    // The first row has focus, so Space ticks it straight away.
    table_->setCurrentCell(0, 0);

    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    // Hidden until accept() refuses.
    problem_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* all = buttons->addButton(tr("Tick &all"), QDialogButtonBox::ActionRole);
    QPushButton* none = buttons->addButton(tr("Tick &none"), QDialogButtonBox::ActionRole);
    connect(all, &QPushButton::clicked, this, [this] { tickAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { tickAll(false); });
    // Goes through the accept() override below, which checks the count before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &SlotsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(intro);
    column->addWidget(table_);
    column->addWidget(problem_);
    column->addWidget(buttons);
    resize(420, 420);
}

void SlotsDialog::tickAll(bool on) {
    for (int row = 0; row < table_->rowCount(); ++row)
        table_->item(row, 0)->setCheckState(on && row < kMaxSlots ? Qt::Checked : Qt::Unchecked);
}

std::vector<Slot> SlotsDialog::slots() const {
    std::vector<Slot> chosen;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* port = table_->item(row, 0);
        if (port->checkState() != Qt::Checked) continue;
        Slot s;
        s.port = port->data(Qt::UserRole).toString().toStdString();
        s.name = table_->item(row, 1)->text().trimmed().toStdString();
        // An empty name is given by its place among the ticked rows: the third ticked row gets
        // index 2.
        if (s.name.empty()) s.name = defaultSlotName(chosen.size());
        chosen.push_back(s);
    }
    return chosen;
}

void SlotsDialog::accept() {
    const size_t n = slots().size();
    // Example: with 66 ticked and kMaxSlots 64, the label says to untick 2 and the dialog stays
    // open.
    if (n == 0 || n > size_t(kMaxSlots)) {
        problem_->setText(n == 0 ? tr("Tick one port at least.")
                                 : tr("At most %1 slots: untick %2.").arg(kMaxSlots).arg(n - kMaxSlots));
        problem_->show();
        return;
    }
    QDialog::accept();
}

}  // namespace quillet::app::station
