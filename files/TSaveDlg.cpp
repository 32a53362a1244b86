/*
 * A dialog for choosing the trip or fault table, which then loads that table from a file
 * (DialogMode 0) or saves it to one (1 or 2). Mode 1 reuses the file last saved for that table
 * while it still exists. Mode 2 always asks for a file. The folder of each loaded or saved file is
 * stored in Settings as the starting folder for the next file dialog. Files over 1 MiB are parsed
 * on a worker thread through a QFutureWatcher, with OK and the choices disabled until finishLoad
 * applies the rows. Results reach other windows through signals: status text, table loaded,
 * summary cleared and monitoring choice.
 */
#include "files/TSaveDlg.h"

#include "files/Settings.h"
#include "files/TableFile.h"
#include "formkit/FormKit.h"
#include "formkit/Platform.h"
#include "formkit/Prompts.h"
#include "link/LvuCore.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <array>

using namespace Qt::StringLiterals;

namespace
{

struct SaveTexts {
    QString trips;
    QString faults;
    QString cancel;
    QString ok;
    QString errorCaption;
    QString writeFailed; // %1 path, %2 reason
    QString readFailed;
};

// 0 Russian, 1 English.
const std::array<SaveTexts, 2> Texts = {{
    {u"Срабатывания"_s, u"Неисправности"_s, u"Отмена"_s, u"Применить"_s, u"Ошибка"_s,
     u"Не удалось сохранить таблицу в файл \"%1\".\n%2"_s,
     u"Не удалось загрузить таблицу из файла \"%1\".\n%2"_s},
    // "Аpply" begins with the Cyrillic capital А.
    {u"Trips"_s, u"Faults"_s, u"Cancel"_s, u"\u0410pply"_s, u"Error"_s,
     u"Cannot save the table to \"%1\".\n%2"_s, u"Cannot load the table from \"%1\".\n%2"_s},
}};

// Files larger than this are read in the background (a full trip table is about 100 kB).
constexpr qint64 BackgroundLoadBytes = qint64(1) << 20;

const QString DesignCaption = u"Сохранить таблицу"_s;
const QString DesignHint = u"Выбор таблицы"_s;
const QString DesignOk = u"OK"_s;

// Plain ASCII literals, turned into QString with fromLatin1.
struct FilterEntry {
    const char* description;
    const char* mask;
};
// The main window's file dialogs: description and mask of each entry, in order. "*.*" is
// every file.
constexpr std::array<FilterEntry, 3> SaveEntries = {{
    {"Event Files", "*.csv"},
    {"Fault Files", "*.csv"},
    {"All Files", "*.*"},
}};
constexpr std::array<FilterEntry, 4> OpenEntries = {{
    {"Event Files", "*.csv"},
    {"Fault Files", "*.csv"},
    {"App Files", "*.exe"},
    {"All Files", "*.*"},
}};

// Each entry reads "description (mask)", the mask shown once and the one that filters.
template <size_t N> QString qtFilter(const std::array<FilterEntry, N>& entries)
{
    // Entries are joined with ";;", the separator Qt file dialogs use between filters.
    QStringList parts;
    for (const FilterEntry& e : entries) {
        const QString mask = Platform::fileMask(QString::fromLatin1(e.mask));
        parts << QString::fromLatin1(e.description) + u" ("_s + mask + u')';
    }
    return parts.join(u";;"_s);
}

// The folder where the user last opened or saved a table (Stored::TableFolder), kept across
// runs; empty when none (or gone): the file dialog then starts where the toolkit starts it.
QString startFolder()
{
    // Each call opens its own Settings, which is synced when it goes out of scope.
    Settings s;
    const QString folder = s.value(Stored::TableFolder);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(const QString& file)
{
    Settings s;
    // absolutePath stores the containing folder, resolving a relative path.
    s.setValue(Stored::TableFolder, QFileInfo(file).absolutePath());
}

int language(const LvuCore* core)
{
    // Any nonzero LanguageFlag selects the English texts (index 1). A null core selects Russian.
    return (core && core->LanguageFlag != 0) ? 1 : 0;
}

} // namespace

TSaveDlg::TSaveDlg(LvuCore* core, QWidget* parent) : QDialog(parent), m_core(core)
{
    setObjectName(u"SaveDlg"_s);
    setFont(msSansSerif(11));
    setWindowTitle(DesignCaption);
    setToolTip(DesignHint);
    // Dialog border with the system-menu icon only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(269, 214);

    m_load = new QFutureWatcher<TableFileContent>(this);
    // Closed (Cancel, Esc) while a file is read in the background: its rows are dropped.
    connect(this, &QDialog::finished, this, [this] {
        // finished is also emitted by the accept calls in saveTable and finishLoad, where no load
        // is pending. Disconnecting then is harmless.
        disconnect(m_load, nullptr, this, nullptr);
        setLoading(false);
    });

    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setObjectName(u"RadioGroup1"_s);
    RadioGroup1->setGeometry(40, 32, 193, 97);
    RadioGroup1->setToolTip(DesignHint);
    RadioGroup1->setFont(timesFont(19, false));
    auto* layout = new QVBoxLayout(RadioGroup1);
    layout->setContentsMargins(8, 4, 8, 4);
    // Button ids equal item positions, so checkedId gives the chosen item's index.
    m_items = new QButtonGroup(this);

    OKButton = new QPushButton(DesignOk, this);
    OKButton->setObjectName(u"OKButton"_s);
    OKButton->setGeometry(59, 157, 68, 25);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TSaveDlg::OKButtonClick);

    CancelBtn = new QPushButton(Texts[0].cancel, this);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(175, 156, 75, 25);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject); // Esc as well

    // Russian texts until FormShow chooses them by language.
    setItems({Texts[0].trips, Texts[0].faults});
    FormCreate();
}

TSaveDlg::~TSaveDlg() = default;

void TSaveDlg::FormCreate()
{
    TripFileName.clear();
    FaultFileName.clear();
}

void TSaveDlg::setItems(const QStringList& items)
{
    // Buttons are deleted and recreated on every call. Each FormShow therefore resets the choice
    // to the first item.
    for (QAbstractButton* b : m_items->buttons()) {
        m_items->removeButton(b);
        delete b;
    }
    int id = 0;
    for (const QString& text : items) {
        auto* b = new QRadioButton(text, RadioGroup1);
        b->setObjectName(u"RadioGroup1Item"_s + QString::number(id));
        RadioGroup1->layout()->addWidget(b);
        m_items->addButton(b, id++);
    }
    setItemIndex(0);
}

QStringList TSaveDlg::radioItems() const
{
    QStringList texts;
    for (QAbstractButton* b : m_items->buttons())
        texts << b->text();
    return texts;
}

int TSaveDlg::itemIndex() const
{
    // -1 when no button is checked.
    return m_items->checkedId();
}

void TSaveDlg::setItemIndex(int index)
{
    // An index with no button leaves the current choice as it is.
    if (QAbstractButton* b = m_items->button(index))
        b->setChecked(true);
}

void TSaveDlg::FormShow()
{
    const SaveTexts& t = Texts[size_t(language(m_core))];
    setItems({t.trips, t.faults}); // leaves the trip table selected
    CancelBtn->setText(t.cancel);
    OKButton->setText(t.ok);
}

void TSaveDlg::showEvent(QShowEvent* e)
{
    // Only a programmatic show (show or exec) repositions the dialog and resets its texts and
    // choice. Restoring a minimized window does not.
    if (!e->spontaneous()) {
        placeDialog(this, DialogPlace::OnParent);
        FormShow();
    }
    QDialog::showEvent(e);
}

QString TSaveDlg::saveFilter()
{
    return qtFilter(SaveEntries);
}
QString TSaveDlg::openFilter()
{
    return qtFilter(OpenEntries);
}

QString TSaveDlg::csvTarget(const QString& chosen)
{
    const QFileInfo info(chosen);
    QString name = info.fileName();
    // The name is cut at its first dot. "/data/trips.old.txt" becomes "/data/trips.csv", "trips"
    // becomes "trips.csv", and ".x" becomes ".csv".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return QDir(info.path()).filePath(name + u".csv"_s);
}

LogTable* TSaveDlg::tableOf(int table) const
{
    LvuCore* c = core();
    if (!c)
        return nullptr;
    // Any value other than 1 gives the trip table.
    return table == 1 ? &c->FaultTable : &c->TripTable;
}

QString& TSaveDlg::rememberedFile(int table)
{
    return table == 1 ? FaultFileName : TripFileName;
}

void TSaveDlg::OKButtonClick()
{
    // Any index other than 1, including -1, selects the trip table.
    const int table = itemIndex() == 1 ? 1 : 0;
    switch (DialogMode) {
    case 0:
        loadTable(table);
        break;
    case 1:
    case 2:
        saveTable(table);
        break;
    default:
        break;
    }
}

void TSaveDlg::saveTable(int table)
{
    LogTable* model = tableOf(table);
    if (!model)
        return;
    QString& remembered = rememberedFile(table);
    // Forgetting the remembered file forces the save dialog below.
    if (DialogMode == 2)
        remembered.clear();

    QString target = remembered;
    // A remembered file that still exists is overwritten without asking. A remembered file that
    // has gone is offered as the dialog's starting path.
    if (target.isEmpty() || !QFileInfo::exists(target)) {
        const QString chosen =
            Prompts::saveFile(this, QString(), target.isEmpty() ? startFolder() : target,
                              saveFilter(), table == 1 ? 2 : 1);
        // Cancelling the save dialog returns without accepting, so the dialog stays open.
        if (chosen.isEmpty())
            return; // the dialog stays open
        target = csvTarget(chosen);
    }

    const SaveTexts& t = Texts[size_t(language(m_core))];
    // Both grids of a table share one model: it is what either grid shows.
    if (model->RowCount() <= 1)
        return accept(); // header only: no file written, nothing claimed as saved
    // Reaching here, the table has rows beyond its header.
    QString reason;
    if (!WriteTableFile(*model, target, &reason)) {
        Prompts::error(this, t.errorCaption,
                       t.writeFailed.arg(QDir::toNativeSeparators(target), reason));
        return;
    }
    // Only a successful write updates the remembered file. After a failure the same target is
    // tried again next time.
    remembered = target;
    rememberFolder(target);
    // tableOf returned a model, so core() gave a core there.
    Q_EMIT statusPanelText(core()->StatusTexts()[SavedInText] + target);
    accept();
}

void TSaveDlg::loadTable(int table)
{
    LvuCore* c = core();
    LogTable* model = tableOf(table);
    if (!c || !model)
        return;
    const QString path = Prompts::openFile(this, c->StatusTexts()[OpenText], startFolder(),
                                           openFilter(), table == 1 ? 2 : 1);
    if (path.isEmpty())
        return; // the dialog stays open

    const QFileInfo info(path);
    if (info.isFile() && info.size() > BackgroundLoadBytes) {
        // Read in another thread: the window goes on answering and painting meanwhile.
        disconnect(m_load, nullptr, this, nullptr);
        connect(m_load, &QFutureWatcherBase::finished, this, [this, table, path] {
            // Disconnecting first makes the handler run at most once per load.
            disconnect(m_load, nullptr, this, nullptr);
            setLoading(false);
            // takeResult moves the parsed content out of the future instead of copying it.
            finishLoad(table, path, m_load->future().takeResult());
        });
        setLoading(true);
        // Only the parse runs on the thread pool. ApplyTableFile runs later in finishLoad, on the
        // dialog's thread.
        m_load->setFuture(QtConcurrent::run(ParseTableFile, path));
        return;
    }
    finishLoad(table, path, ParseTableFile(path));
}

void TSaveDlg::setLoading(bool on)
{
    OKButton->setEnabled(!on);
    RadioGroup1->setEnabled(!on);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TSaveDlg::finishLoad(int table, const QString& path, TableFileContent&& content)
{
    LvuCore* c = core();
    LogTable* model = tableOf(table);
    // Checked again because a background load can finish long after loadTable returned.
    if (!c || !model)
        return;
    // Monitoring: the deferred switch-off finds no records held once the load is done.
    if (c->PollingOn == 1)
        Q_EMIT monitoringChoiceDue();
    // These signals are emitted before the rows are applied, so they fire even when ApplyTableFile
    // fails.
    Q_EMIT summaryCleared(table);

    QString reason;
    // On failure the error is shown and the dialog stays open. The counts, the remembered folder
    // and the status text are left as they were.
    if (!ApplyTableFile(*model, std::move(content), &reason)) {
        const SaveTexts& t = Texts[size_t(language(m_core))];
        Prompts::error(this, t.errorCaption,
                       t.readFailed.arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    // Counts are reset only after the rows are applied.
    c->resetCounts();
    rememberFolder(path);
    Q_EMIT statusPanelText(c->StatusTexts()[LoadedFromText] + path);
    Q_EMIT tableLoaded(table);
    accept();
}
