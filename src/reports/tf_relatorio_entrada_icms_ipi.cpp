#include "tf_relatorio_entrada_icms_ipi.h"

#include "base/error.h"
#include "book/bookpages.h"
#include "book/booksigning.h"
#include "book/entriesbook.h"
#include "book/officialrun.h"
#include "book/termsource.h"
#include "db/database.h"
#include "db/databaseroutines.h"
#include "framework/dateedit.h"
#include "framework/exitcheck.h"
#include "framework/guard.h"
#include "framework/messagedlg.h"
#include "framework/printing.h"
#include "framework/tnumedit.h"
#include "framework/translationtable.h"
#include "framework/waitcursor.h"
#include "search/tf_pesquisaglobal5.h"
#include "signing/pdfsignature.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextBlock>
#include <QToolButton>

namespace koral {

namespace {

// Labels stand to the left of their controls, their text ending just before the control.
QLabel *labelFor(QWidget *parent, const QString &name, const QString &text, int right, int top)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(right - 100, top, 96, 21);
    return label;
}

// A small magnifying glass: the glyph of the buttons that open a search.
QIcon searchGlyph()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 1.6));
    painter.drawEllipse(QRectF(2, 2, 8, 8));
    painter.setPen(QPen(QColor(0, 0, 128), 2.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return QIcon(pixmap);
}

QToolButton *glyphButton(QWidget *parent, const QString &name, int left, int top)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(searchGlyph());
    button->setGeometry(left, top, 21, 21);
    // A glyph button is clicked, never focused: F3 in its field does it from the keyboard.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPlainTextEdit *memo(QWidget *parent, const QString &name, int top)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(107, top, 75, 59);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);
    return edit;
}

TNumEdit *numberEdit(QWidget *parent, const QString &name, int top)
{
    auto *edit = new TNumEdit(parent);
    edit->setObjectName(name);
    edit->setDecimals(0);
    edit->setShowSeparator(true);
    edit->setAlignment(Qt::AlignRight);
    edit->setGeometry(107, top, 74, 21);
    return edit;
}

DateEdit *dateEditor(QWidget *parent, const QString &name, int left)
{
    auto *edit = new DateEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(left, 83, 121, 21);
    return edit;
}

// The company box: an entry longer than the box shows its start and an ellipsis, never a cut
// glyph, and the whole entry in its tooltip; the open list is as wide as its widest entry.
class CompanyBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

    // The text the box paints for its current entry.
    QString shownText() const
    {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect room = style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        return fontMetrics().elidedText(currentText(), Qt::ElideRight, room.width() - 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = shownText();
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// Calls the handler for the keys the control sees, before it does; true swallows the key.
class KeyDown : public QObject
{
public:
    KeyDown(QWidget *control, std::function<bool(int)> handler)
        : QObject(control)
        , m_handler(std::move(handler))
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        bool swallowed = false;
        runGuarded([&] { swallowed = m_handler(key); });
        return swallowed;
    }

private:
    std::function<bool(int)> m_handler;
};

QString statementText(const QString &name)
{
    Query probe;
    return sqlStatement(name, probe.dialect()).join(u'\n');
}

TF_PesquisaGlobal5 &searchDialog()
{
    if (!F_PesquisaGlobal5)
        throw Error(QStringLiteral("A janela de pesquisa não foi criada."));
    return *F_PesquisaGlobal5;
}

void appendLine(QPlainTextEdit *memo, const QString &line)
{
    QString text = memo->toPlainText();
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    memo->setPlainText(text + line);
    memo->moveCursor(QTextCursor::End);
}

const QString Todas = QStringLiteral("<Todas>");
const QString Todos = QStringLiteral("<Todos>");

// The book's own choices in the output dialog.
const QString TermsOption = QStringLiteral("chkTermos");
const QString CloseLastOption = QStringLiteral("chkEncerrar");
const QString OfficialOption = QStringLiteral("chkEmissaoOficial");

Database &libraryDatabase()
{
    Database *database = Database::find(QStringLiteral("Data_Base"));
    if (!database)
        throw Error(QStringLiteral("A conexão Data_Base não existe."));
    return *database;
}

// One printing of the book from the window: the terms and the official run the user asked for in
// the output dialog. An official run holds the group's lock from its start to the end of the
// output, and is recorded only once the output is complete; a reprint of a recorded period prints
// the numbers it recorded and records nothing.
class BookPrint
{
public:
    BookPrint(EntriesBook &book, const BookRequest &request, QWidget *window)
        : m_book(book)
        , m_request(request)
        , m_window(window)
    { }

    PrintHooks hooks()
    {
        const QList<OutputChoice::Kind> pages { OutputChoice::Kind::Printer,
                                                OutputChoice::Kind::Pdf };
        PrintHooks hooks;
        hooks.options = {
            { TermsOption,
              windowText(QStringLiteral("Termos de abertura e encerramento")),
              pages,
              {},
              false },
            { CloseLastOption,
              windowText(QStringLiteral("Encerrar o livro ao fim")),
              pages,
              TermsOption,
              false },
            { OfficialOption,
              windowText(QStringLiteral("Emissão oficial (registra a numeração)")),
              pages,
              {},
              false },
        };
        hooks.signing = true;
        hooks.starting = [this](const OutputChoice &choice) {
            return starting(choice);
        };
        hooks.wrap = [this](PageSink &device, const OutputChoice &choice) {
            return wrap(device, choice);
        };
        hooks.beforePublish = [this](const QByteArray &sha256) {
            completeRecording(QString::fromLatin1(sha256));
        };
        hooks.completed = [this](const OutputChoice &choice) {
            completed(choice);
        };
        return hooks;
    }

private:
    int company() const { return m_request.codigoEmpresa.trimmed().toInt(); }

    bool starting(const OutputChoice &choice)
    {
        // The signer is read and checked before any page: a refused one prints nothing.
        if (!choice.certificatePath.isEmpty()) {
            std::variant<SigningCredential, QString> signer
                = bookSigner(libraryDatabase(), company(), choice.certificatePath, [&choice] {
                      return choice.certificatePassword;
                  });
            if (const QString *refusal = std::get_if<QString>(&signer)) {
                ShowMessage(*refusal, m_window);
                return false;
            }
            m_signer.emplace(std::get<SigningCredential>(std::move(signer)));
        }
        const bool terms = choice.has(TermsOption);
        const bool official = choice.has(OfficialOption);
        if (!terms && !official)
            return true;
        // An official run holds every entry of its period.
        if (official) {
            if (const std::optional<QString> refusal = officialRunFilterRefusal(m_request)) {
                ShowMessage(*refusal, m_window);
                return false;
            }
        }
        // The terms state a volume's pages and an official run records them: a part of the book
        // would state or record pages that were not printed.
        if (choice.kind == OutputChoice::Kind::Printer && choice.fromPage > 0) {
            ShowMessage(QStringLiteral("Os termos e a emissão oficial imprimem o livro inteiro: "
                                       "escolha todas as páginas."),
                        m_window);
            return false;
        }
        Database &database = libraryDatabase();
        if (terms && !readTerms(database))
            return false;
        return !official || startOfficial(database);
    }

    // The data the terms state, checked before any page.
    bool readTerms(Database &database)
    {
        std::variant<VolumeTermSources, QString> sources
            = volumeTermSources(database, company(), QDate::currentDate());
        if (const QString *refusal = std::get_if<QString>(&sources)) {
            ShowMessage(*refusal, m_window);
            return false;
        }
        m_terms = std::get<VolumeTermSources>(std::move(sources));
        return true;
    }

    bool startOfficial(Database &database)
    {
        const std::optional<BookGroup> group = bookGroup(database, company());
        if (!group) {
            ShowMessage(QStringLiteral("Empresa não cadastrada."), m_window);
            return false;
        }
        try {
            m_lock = std::make_unique<OfficialRunLock>(database, *group);
        } catch (const Error &busy) {
            ShowMessage(busy.message(), m_window);
            return false;
        }
        m_runs = std::make_unique<OfficialRuns>(database, *group);
        const QDate first = m_request.dataInicial;
        const QDate last = m_request.dataFinal;
        try {
            // A run that ended between its first page and its confirmation is settled first.
            if (const QStringList settled = m_runs->settlePending(); !settled.isEmpty())
                MessageDlg(settled.join(QStringLiteral("\n\n")),
                           MsgDlgType::Information,
                           QMessageBox::Ok,
                           m_window);
        } catch (const Error &failure) {
            ShowMessage(failure.message(), m_window);
            return false;
        }
        try {
            const StartNumbers start { int(m_request.livro), int(m_request.folha) };
            m_runs->checkNewRun(first, last, start);
            m_volumeSince = m_runs->volumeSince(start);
        } catch (const Error &refusal) {
            // Refused because this very period was recorded: it may be printed again as it was.
            std::optional<OfficialRun> recorded;
            try {
                recorded = m_runs->reprinted(first, last);
            } catch (const Error &) {
                ShowMessage(refusal.message(), m_window);
                return false;
            }
            const QString question
                = QStringLiteral("O período de %1 a %2 já foi emitido oficialmente: %3.\n\n"
                                 "Reimprimir com a numeração registrada?")
                      .arg(first.toString(QStringLiteral("dd/MM/yyyy")),
                           last.toString(QStringLiteral("dd/MM/yyyy")),
                           describeRun(*recorded));
            if (MessageDlg(question,
                           MsgDlgType::Confirmation,
                           QMessageBox::Yes | QMessageBox::No,
                           m_window)
                != QMessageBox::Yes)
                return false;
            m_reprinted = recorded;
            m_book.numbering.startRun(recorded->firstBook, recorded->firstPage);
            return true;
        }
        // Recorded as pending before the first page: a record that cannot be written stops the
        // run before anything is printed.
        try {
            m_recording = std::make_unique<OfficialRunRecording>(
                database,
                *group,
                first,
                last,
                StartNumbers { int(m_request.livro), int(m_request.folha) },
                QString());
        } catch (const Error &refused) {
            ShowMessage(refused.message() + QStringLiteral(" Nada foi impresso."), m_window);
            return false;
        }
        return true;
    }

    std::unique_ptr<PageSink> wrap(PageSink &device, const OutputChoice &choice)
    {
        if (!choice.has(TermsOption) && !choice.has(OfficialOption))
            return nullptr;
        std::optional<VolumeTermSources> terms;
        if (choice.has(TermsOption)) {
            terms = m_terms;
            terms->closeLast = choice.has(CloseLastOption);
            terms->periodFirst = m_request.dataInicial;
            terms->periodLast = m_request.dataFinal;
            terms->volumeSince = m_volumeSince;
            if (const OfficialRun *run = m_recording   ? &m_recording->run()
                                         : m_reprinted ? &*m_reprinted
                                                       : nullptr) {
                terms->officialRun = run->id;
                terms->verificationCode = run->code;
            }
        }
        // The output keeps the sink until the output's end has been told to the hooks.
        auto pages = std::make_unique<BookPages>(device, m_book.numbering, std::move(terms));
        m_pages = pages.get();
        return pages;
    }

    // The pages printed and the file's hash go into the pending record before the file takes
    // its name.
    void completeRecording(const QString &sha256)
    {
        if (!m_recording)
            return;
        const std::optional<StartNumbers> firstPage = m_pages ? m_pages->firstPage() : std::nullopt;
        const std::optional<StartNumbers> lastPage = m_pages ? m_pages->lastPage() : std::nullopt;
        if (!firstPage || !lastPage)
            throw Error(QStringLiteral("A emissão oficial não imprimiu nenhuma folha numerada."));
        m_recording->complete(*firstPage, *lastPage, m_pages->closingSheet(), sha256);
        m_completed = true;
    }

    void completed(const OutputChoice &choice)
    {
        recordOfficialRun(choice);
        if (m_signer)
            signFile(choice);
    }

    // The PDF signed once it is in its place. An official run's file stays, signed or not (its
    // record stands); another file asked signed is not left unsigned.
    void signFile(const OutputChoice &choice)
    {
        try {
            signPdfFile(choice.path, *m_signer, QDateTime::currentDateTimeUtc());
        } catch (const Error &failure) {
            const bool official = m_recording != nullptr;
            if (!official)
                QFile::remove(choice.path);
            MessageDlg(QStringLiteral("O arquivo %1 não foi assinado: %2")
                               .arg(choice.path, failure.message())
                           + (official ? QStringLiteral(
                                  " Assine-o depois: a emissão oficial está registrada.")
                                       : QStringLiteral(" O arquivo sem assinatura foi apagado.")),
                       MsgDlgType::Error,
                       QMessageBox::Ok,
                       m_window);
        }
    }

    void recordOfficialRun(const OutputChoice &choice)
    {
        if (!choice.has(OfficialOption) || !m_runs)
            return;
        if (m_reprinted) {
            // A reprint records nothing; the book it printed should end where the run it repeats
            // ended.
            const std::optional<StartNumbers> lastPage
                = m_pages ? m_pages->lastPage() : std::nullopt;
            if (lastPage) {
                if (const QString mismatch = reprintMismatch(*m_reprinted, *lastPage);
                    !mismatch.isEmpty())
                    MessageDlg(mismatch, MsgDlgType::Warning, QMessageBox::Ok, m_window);
            }
            return;
        }
        if (!m_recording)
            return;
        const QString output
            = choice.isFile()
                  ? QStringLiteral("O arquivo %1 foi gravado").arg(choice.path)
                  : QStringLiteral("O livro foi enviado à impressora %1").arg(choice.printerName);
        try {
            // A printer has no file: its pages are recorded once the job is handed over.
            if (!m_completed)
                completeRecording(QString());
            m_recording->published();
            const OfficialRun recorded = m_recording->confirm();
            MessageDlg(QStringLiteral("Registrada a %1. Código de verificação: %2.")
                           .arg(describeRun(recorded), recorded.code),
                       MsgDlgType::Information,
                       QMessageBox::Ok,
                       m_window);
        } catch (const Error &failure) {
            MessageDlg(output
                           + QStringLiteral(", mas a numeração da emissão oficial NÃO foi "
                                            "registrada:\n\n")
                           + failure.message(),
                       MsgDlgType::Error,
                       QMessageBox::Ok,
                       m_window);
        }
    }

    EntriesBook &m_book;
    const BookRequest m_request;
    QWidget *m_window;
    // What the terms state, read before any page.
    VolumeTermSources m_terms;
    std::unique_ptr<OfficialRuns> m_runs;
    std::unique_ptr<OfficialRunLock> m_lock;
    // The recorded run printed again, when the user chose to.
    std::optional<OfficialRun> m_reprinted;
    // The official run on its way, recorded as pending, and whether its pages are in the record.
    std::unique_ptr<OfficialRunRecording> m_recording;
    bool m_completed = false;
    // The first day of the entries of the volume the run continues, when the records tell.
    QDate m_volumeSince;
    // The book's pages on their way to the output, while it lasts.
    BookPages *m_pages = nullptr;
    // Who signs the PDF, when the user asked for a signature.
    std::optional<SigningCredential> m_signer;
};

} // namespace

TF_Relatorio_Entrada_icms_ipi::TF_Relatorio_Entrada_icms_ipi(QWidget *owner)
    : TF_Print_Form5(owner)
{
    setObjectName(QStringLiteral("F_Relatorio_Entrada_icms_ipi"));
    setWindowTitle(QStringLiteral("Registro de Apuração ICMS/IPI - Livro Entradas"));
    setFixedSize(564, 434);

    Label1 = labelFor(this, QStringLiteral("Label1"), QStringLiteral("Empresa"), 107, 59);
    Lkcb_Empresa = new CompanyBox(this);
    Lkcb_Empresa->setObjectName(QStringLiteral("Lkcb_Empresa"));
    Lkcb_Empresa->setGeometry(107, 59, 432, 21);
    Label2 = labelFor(this, QStringLiteral("Label2"), QStringLiteral("Período"), 107, 83);
    dtedtInicial = dateEditor(this, QStringLiteral("dtedtInicial"), 107);
    Label6 = new QLabel(QStringLiteral("a"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(231, 83, 10, 21);
    dtedtFinal = dateEditor(this, QStringLiteral("dtedtFinal"), 243);
    Label4 = labelFor(this, QStringLiteral("Label4"), QStringLiteral("Livro"), 107, 107);
    NumLivro = numberEdit(this, QStringLiteral("NumLivro"), 107);
    Label5 = labelFor(this, QStringLiteral("Label5"), QStringLiteral("Folha Inicial"), 107, 131);
    NumFolha = numberEdit(this, QStringLiteral("NumFolha"), 131);
    // The largest book or page number, nine digits, shows whole, painted with its separators.
    // An empty field shows nothing, not a 0 no one typed or proposed.
    for (TNumEdit *edit : { NumLivro, NumFolha }) {
        edit->resize(std::max(edit->width(), edit->widthToShow(QStringLiteral("999999999"))),
                     edit->height());
        edit->setBlankWhenEmpty(true);
    }
    Label3 = labelFor(this, QStringLiteral("Label3"), QStringLiteral("CFOP"), 107, 155);
    MemoCfop = memo(this, QStringLiteral("MemoCfop"), 155);
    B_Cfop = glyphButton(this, QStringLiteral("B_Cfop"), 185, 156);
    Label7 = labelFor(this, QStringLiteral("Label7"), QStringLiteral("Categoria"), 107, 217);
    MemoCategorias = memo(this, QStringLiteral("MemoCategorias"), 217);
    B_Categoria = glyphButton(this, QStringLiteral("B_Categoria"), 185, 218);
    Label8 = labelFor(this, QStringLiteral("Label8"), QStringLiteral("UF"), 107, 280);
    edtUf = new QLineEdit(this);
    edtUf->setObjectName(QStringLiteral("edtUf"));
    edtUf->setGeometry(107, 280, 57, 21);
    edtUf->setMaxLength(2);
    B_Uf = glyphButton(this, QStringLiteral("B_Uf"), 166, 280);
    lblUf = new QLabel(windowText(Todas), this);
    lblUf->setObjectName(QStringLiteral("lblUf"));
    lblUf->setGeometry(189, 284, 300, 15);
    QPalette navy = lblUf->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblUf->setPalette(navy);
    QFont bold = lblUf->font();
    bold.setBold(true);
    lblUf->setFont(bold);

    GroupBox1 = new QGroupBox(QStringLiteral("Imprimir Resumos"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(107, 305, 185, 93);
    chkUF = new QCheckBox(QStringLiteral("UF"), GroupBox1);
    chkUF->setObjectName(QStringLiteral("chkUF"));
    chkUF->move(9, 22);
    chkCFOP = new QCheckBox(QStringLiteral("CFOP"), GroupBox1);
    chkCFOP->setObjectName(QStringLiteral("chkCFOP"));
    chkCFOP->move(9, 44);
    chkSubsTributaria = new QCheckBox(QStringLiteral("Substituição Tributária"), GroupBox1);
    chkSubsTributaria->setObjectName(QStringLiteral("chkSubsTributaria"));
    chkSubsTributaria->move(9, 66);

    QWidget::setTabOrder(Lkcb_Empresa, dtedtInicial);
    QWidget::setTabOrder(dtedtInicial, dtedtFinal);
    QWidget::setTabOrder(dtedtFinal, NumLivro);
    QWidget::setTabOrder(NumLivro, NumFolha);
    QWidget::setTabOrder(NumFolha, MemoCfop);
    QWidget::setTabOrder(MemoCfop, MemoCategorias);
    QWidget::setTabOrder(MemoCategorias, edtUf);
    QWidget::setTabOrder(edtUf, chkUF);
    QWidget::setTabOrder(chkUF, chkCFOP);
    QWidget::setTabOrder(chkCFOP, chkSubsTributaria);

    // The whole entry in the box's tooltip, as it may show elided.
    connect(Lkcb_Empresa, &QComboBox::currentIndexChanged, this, [this] {
        Lkcb_Empresa->setToolTip(Lkcb_Empresa->currentText());
    });
    // The combo's choice is the company list's current row.
    connect(Lkcb_Empresa, &QComboBox::activated, this, [this](int index) {
        m_qryEmpresaRow = index;
        runGuarded([this] { proposeNumbers(); });
    });
    // The state is typed in upper case.
    connect(edtUf, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = edtUf->cursorPosition();
            edtUf->setText(upper);
            edtUf->setCursorPosition(cursor);
        }
    });
    setExitCheck(dtedtInicial, [this] { dtedtInicialExit(); });
    setExitCheck(dtedtFinal, [this] { dtedtFinalExit(); });
    setExitCheck(edtUf, [this] { edtUfExit(); });
    new KeyDown(MemoCfop, [this](int key) { return MemoCfopKeyDown(key); });
    new KeyDown(MemoCategorias, [this](int key) { return MemoCategoriasKeyDown(key); });
    new KeyDown(edtUf, [this](int key) { return edtUfKeyDown(key); });
    connect(B_Cfop, &QToolButton::clicked, this, guarded([this] { B_CfopClick(); }));
    connect(B_Categoria, &QToolButton::clicked, this, guarded([this] { B_CategoriaClick(); }));
    connect(B_Uf, &QToolButton::clicked, this, guarded([this] { B_UfClick(); }));

    // The end of a run: the book, or the page of a period without movement, previewed or printed.
    m_book = std::make_unique<EntriesBook>(m_run);
    m_run.printBook = m_run.printNoMovement = [this](BookRun &, BookOutput output) {
        m_book->prepare();
        Report &report = m_book->report();
        // The queries are open: the preview and the output dialog take over with the arrow, and
        // with their own progress boxes.
        m_busy.reset();
        queriesDone();
        // A first page typed past the book's last page opens the next book: the user is told,
        // and may stop before anything is made.
        if (const QString moved = m_book->firstPageNotice(false); !moved.isEmpty()) {
            if (MessageDlg(moved + QStringLiteral("\n\nContinuar?"),
                           MsgDlgType::Confirmation,
                           QMessageBox::Yes | QMessageBox::No,
                           this)
                != QMessageBox::Yes)
                return;
        }
        // A preview that fails closes before the error is shown, and the run closes its query.
        if (output == BookOutput::Preview) {
            Preview(B_Visualiza, report, PreviewFailure::CloseAndRethrow);
        } else {
            BookPrint print(*m_book, m_run.request(), this);
            printReport(report, this, print.hooks());
        }
    };
    B_VisualizaOnClick = [this](QObject *sender) {
        Imprime_Relatorio(sender);
    };
    B_ImprimeOnClick = [this](QObject *sender) {
        Imprime_Relatorio(sender);
    };
    // The window's texts in the windows' language, now and at every change; the state's label
    // shows "<Todas>" in the language too.
    followLanguage(this);
}

TF_Relatorio_Entrada_icms_ipi::~TF_Relatorio_Entrada_icms_ipi() = default;

void TF_Relatorio_Entrada_icms_ipi::FormCreate()
{
    TF_Print_Form5::FormCreate();
    openCompanyList();
    dtedtInicial->setDate(QDate::currentDate());
    dtedtFinal->setDate(QDate::currentDate());
    NumLivro->clear();
    NumFolha->clear();
    chkUF->setChecked(false);
    chkCFOP->setChecked(false);
}

void TF_Relatorio_Entrada_icms_ipi::openCompanyList()
{
    QryEmpresa.close();
    if (QryEmpresa.sql().isEmpty())
        QryEmpresa.loadSql(QStringLiteral("qry_empresa"));
    QryEmpresa.open();
    Lkcb_Empresa->clear();
    for (; !QryEmpresa.eof(); QryEmpresa.next())
        Lkcb_Empresa->addItem(
            QryEmpresa.fieldByName(QStringLiteral("razao_social")).asString(),
            QStringList {
                QryEmpresa.fieldByName(QStringLiteral("codigo_empresa")).asString(),
                QryEmpresa.fieldByName(QStringLiteral("empresas_agrupadas")).asString() });
    QryEmpresa.first();
    int widest = Lkcb_Empresa->width();
    for (int i = 0; i < Lkcb_Empresa->count(); ++i) {
        Lkcb_Empresa->setItemData(i, Lkcb_Empresa->itemText(i), Qt::ToolTipRole);
        widest = std::max(
            widest, Lkcb_Empresa->fontMetrics().horizontalAdvance(Lkcb_Empresa->itemText(i)) + 24);
    }
    Lkcb_Empresa->view()->setMinimumWidth(widest);
    Lkcb_Empresa->setCurrentIndex(-1);
    // No company until one is chosen: a blank box must not run the list's first entry's book.
    m_qryEmpresaRow = -1;
}

void TF_Relatorio_Entrada_icms_ipi::setEmpresaKeyValue(const QString &codigoEmpresa)
{
    // The entry keyed by the code, else the entry of the group that holds it (a sibling is listed
    // under its group's lowest code), as the command line finds it.
    int found = -1;
    for (int i = 0; i < Lkcb_Empresa->count() && found < 0; ++i) {
        if (Lkcb_Empresa->itemData(i).toStringList().value(0) == codigoEmpresa)
            found = i;
    }
    for (int i = 0; i < Lkcb_Empresa->count() && found < 0; ++i) {
        const QStringList codes
            = Lkcb_Empresa->itemData(i).toStringList().value(1).split(u',', Qt::SkipEmptyParts);
        for (const QString &code : codes) {
            if (code.trimmed() == codigoEmpresa)
                found = i;
        }
    }
    Lkcb_Empresa->setCurrentIndex(found);
    // A code the list does not hold leaves the box blank and no company chosen, never the row of
    // an earlier choice.
    m_qryEmpresaRow = found;
}

void TF_Relatorio_Entrada_icms_ipi::FormShow()
{
    TF_Print_Form5::FormShow();
    setEmpresaKeyValue(QString::number(EmpresaAtual()));
    proposeNumbers();
    Lkcb_Empresa->setFocus();
    m_run.saveDesignSql();
}

bool TF_Relatorio_Entrada_icms_ipi::FormKeyPress(QKeyEvent *event)
{
    return TF_Print_Form5::FormKeyPress(event);
}

void TF_Relatorio_Entrada_icms_ipi::dateExit(DateEdit *editor)
{
    if (editor->isBlank() || editor->textConverts())
        return;
    ShowMessage((editor == dtedtInicial ? QStringLiteral("Data inicial inválida: \"%1\".")
                                        : QStringLiteral("Data final inválida: \"%1\"."))
                    .arg(editor->text()),
                this);
    abortSilently(); // the focus goes back to the editor
}

void TF_Relatorio_Entrada_icms_ipi::dtedtInicialExit()
{
    dateExit(dtedtInicial);
    if (!dtedtInicial->isBlank())
        proposeNumbers();
}

void TF_Relatorio_Entrada_icms_ipi::proposeNumbers()
{
    const QString company = request().codigoEmpresa.trimmed();
    const QDate start = dtedtInicial->isBlank() ? QDate() : dtedtInicial->date();
    if (!start.isValid() || m_proposedFor == std::pair(company, start))
        return;
    m_proposedFor = { company, start };
    // A proposal is a convenience: a database without the book's records proposes nothing.
    std::optional<StartNumbers> proposed;
    if (!company.isEmpty()) {
        try {
            Database &database = libraryDatabase();
            if (const std::optional<BookGroup> group = bookGroup(database, company.toInt()))
                proposed = OfficialRuns(database, *group).proposed(start);
        } catch (const Error &) {
            proposed.reset();
        }
    }
    if (proposed) {
        NumLivro->setValue(proposed->book);
        NumFolha->setValue(proposed->page);
        m_shownProposal = proposed;
        return;
    }
    // Another company's proposal must not stay as if it were this one's; numbers the user typed
    // are his and stay.
    const bool showingProposal = m_shownProposal && !NumLivro->text().isEmpty()
                                 && !NumFolha->text().isEmpty()
                                 && NumLivro->Value() == m_shownProposal->book
                                 && NumFolha->Value() == m_shownProposal->page;
    if (showingProposal) {
        NumLivro->clear();
        NumFolha->clear();
    }
    m_shownProposal.reset();
}

void TF_Relatorio_Entrada_icms_ipi::dtedtFinalExit()
{
    dateExit(dtedtFinal);
}

bool TF_Relatorio_Entrada_icms_ipi::MemoCfopKeyDown(int key)
{
    if (key != Qt::Key_F3)
        return false;
    B_Cfop->click();
    return true;
}

bool TF_Relatorio_Entrada_icms_ipi::MemoCategoriasKeyDown(int key)
{
    if (key != Qt::Key_F3)
        return false;
    B_Categoria->click();
    return true;
}

bool TF_Relatorio_Entrada_icms_ipi::edtUfKeyDown(int key)
{
    if (key != Qt::Key_F3)
        return false;
    B_Uf->click();
    return true;
}

void TF_Relatorio_Entrada_icms_ipi::B_CfopClick()
{
    MemoCfop->setFocus();
    const TaggedValue value = searchDialog().Open(
        statementText(QStringLiteral("pesquisa_cfop")), 1, 2, 1, pgWordSearch, QString());
    if (!value.isNull() && !value.isEmpty())
        appendLine(MemoCfop, value.toText());
}

void TF_Relatorio_Entrada_icms_ipi::B_CategoriaClick()
{
    MemoCategorias->setFocus();
    const TaggedValue value = searchDialog().Open(
        statementText(QStringLiteral("pesquisa_categoria")), 1, 2, 3, pgWordSearch, QString());
    if (!value.isNull() && !value.isEmpty())
        appendLine(MemoCategorias, value.toText());
}

QString TF_Relatorio_Entrada_icms_ipi::stateName(const QString &uf) const
{
    const TaggedValue name = BuscaCampo(QStringLiteral("koral_mat.estado"),
                                        QStringLiteral("nome"),
                                        QStringLiteral("uf"),
                                        QString(),
                                        TaggedValue(uf));
    return name.isNull() || name.isEmpty() ? QString() : name.toText();
}

void TF_Relatorio_Entrada_icms_ipi::B_UfClick()
{
    edtUf->setFocus();
    const TaggedValue value = searchDialog().Open(
        statementText(QStringLiteral("pesquisa_uf")), 1, 2, 3, pgWordSearch, QString());
    if (!value.isNull() && !value.isEmpty())
        edtUf->setText(value.toText());
    if (!edtUf->text().isEmpty()) {
        const QString name = stateName(edtUf->text());
        if (!name.isNull())
            lblUf->setText(name);
    } else {
        lblUf->setText(windowText(Todos));
    }
    edtUf->setFocus();
}

void TF_Relatorio_Entrada_icms_ipi::edtUfExit()
{
    if (edtUf->text().isEmpty()) {
        lblUf->setText(windowText(Todas));
        return;
    }
    const QString name = stateName(edtUf->text());
    if (!name.isNull()) {
        lblUf->setText(name);
        return;
    }
    MessageDlg(QStringLiteral("UF inválida ou não cadastrada."),
               MsgDlgType::Warning,
               QMessageBox::Ok,
               this);
    edtUf->clear();
    lblUf->setText(windowText(Todas));
    abortSilently(); // the focus goes back to the field
}

BookRequest TF_Relatorio_Entrada_icms_ipi::request() const
{
    BookRequest request;
    const QStringList row = Lkcb_Empresa->itemData(m_qryEmpresaRow).toStringList();
    request.codigoEmpresa = row.value(0);
    request.empresasAgrupadas = row.value(1);
    request.dataInicial = dtedtInicial->date();
    request.dataFinal = dtedtFinal->date();
    request.livroText = NumLivro->text();
    request.livro = NumLivro->Value();
    request.folhaText = NumFolha->text();
    request.folha = NumFolha->Value();
    request.memoCfop = MemoCfop->toPlainText();
    request.memoCategorias = MemoCategorias->toPlainText();
    request.uf = edtUf->text();
    request.resumoUf = chkUF->isChecked();
    request.resumoCfop = chkCFOP->isChecked();
    request.substituicaoTributaria = chkSubsTributaria->isChecked();
    return request;
}

QWidget *TF_Relatorio_Entrada_icms_ipi::focusTarget(BookField field) const
{
    switch (field) {
    case BookField::DataInicial:
        return dtedtInicial;
    case BookField::DataFinal:
        return dtedtFinal;
    case BookField::NumLivro:
        return NumLivro;
    case BookField::NumFolha:
        return NumFolha;
    case BookField::Cfop:
        return MemoCfop;
    case BookField::Categorias:
        return MemoCategorias;
    case BookField::Empresa:
        break;
    }
    return Lkcb_Empresa;
}

void TF_Relatorio_Entrada_icms_ipi::Imprime_Relatorio(QObject *sender)
{
    const BookOutput output = sender == B_Visualiza ? BookOutput::Preview : BookOutput::Print;
    // The hourglass while the queries run; the hand-over ends it, and so does a failed check or
    // an error, before their message shows.
    const std::optional<CheckFailure> failure = [&] {
        m_busy.emplace();
        const auto idle = qScopeGuard([this] { m_busy.reset(); });
        return m_run.run(request(), output);
    }();
    if (failure) {
        ShowMessage(failure->message, this);
        focusTarget(failure->focus)->setFocus();
        // In a list, the line at fault is selected, ready to be typed over.
        auto *list = qobject_cast<QPlainTextEdit *>(focusTarget(failure->focus));
        if (list && failure->line > 0) {
            const QTextBlock block = list->document()->findBlockByNumber(failure->line - 1);
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            list->setTextCursor(cursor);
        }
        abortSilently();
    }
}

} // namespace koral
