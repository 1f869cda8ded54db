#include "tf_erro.h"

#include "base/error.h"
#include "base/heapstring.h"
#include "base/languagedispatcher.h"
#include "db/query.h"
#include "framework/libraryapplication.h"
#include "framework/tform.h"
#include "framework/translationtable.h"
#include "tf_processarcontabilizacaoinconsistencia.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>

#include <memory>

namespace koral {

TF_Erro *F_Erro = nullptr;

namespace {

const QString AccountingMarker = QStringLiteral("CTB_ONLINE");
const QColor Navy(0, 0, 128);

// The dialog's background: white, a soft band on the left and a thin frame.
QPixmap background(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    QLinearGradient band(0, 0, 150, 0);
    band.setColorAt(0, QColor(0, 0, 128, 70));
    band.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRect(0, 0, 150, size.height()), band);
    painter.setPen(QPen(Navy, 2));
    painter.drawRect(QRect(QPoint(1, 1), size - QSize(2, 2)));
    return pixmap;
}

// A warning sign above the message.
QPixmap warningSign(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    const QPolygonF triangle({ QPointF(w / 2, 3), QPointF(w - 3, h - 6), QPointF(3, h - 6) });
    painter.setPen(QPen(Navy, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(255, 204, 0));
    painter.drawPolygon(triangle);
    painter.setPen(QPen(Navy, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(w / 2, h * 0.33), QPointF(w / 2, h * 0.62));
    painter.drawPoint(QPointF(w / 2, h * 0.76));
    return pixmap;
}

// Runs a statement of the library that changes data; the pieces of a block the engine runs one
// by one stand on lines of their own between lines of a single "/".
void runBlock(const QString &statementName)
{
    Query probe;
    const QStringList lines = sqlStatement(statementName, probe.dialect());
    QList<QStringList> pieces { {} };
    for (const QString &line : lines) {
        if (line.trimmed() == u"/")
            pieces.append(QStringList());
        else
            pieces.last().append(line);
    }
    for (const QStringList &piece : std::as_const(pieces)) {
        Query block;
        block.setSql(piece);
        block.execSql();
    }
}

} // namespace

TF_Erro::TF_Erro(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setFixedSize(479, 208);
    setFont(QFont(QStringList { heapString(u"MS Sans Serif"), heapString(u"Liberation Sans") }, 8));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 479, 208);
    Image1->setPixmap(background(QSize(479, 208)));

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(164, 14, 53, 57);
    Image2->setPixmap(warningSign(QSize(53, 57)));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(159, 71, 305, 90);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    QPalette navy = Memo1->palette();
    navy.setColor(QPalette::Text, Navy);
    navy.setColor(QPalette::Base, Qt::white);
    Memo1->setPalette(navy);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setGeometry(270, 169, 100, 25);
    QFont bold = SpeedButton1->font();
    bold.setBold(true);
    SpeedButton1->setFont(bold);
    QPalette buttonText = SpeedButton1->palette();
    buttonText.setColor(QPalette::ButtonText, Navy);
    SpeedButton1->setPalette(buttonText);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcut(QKeySequence(Qt::Key_Return));
    Fechar1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(Fechar1);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Fechar1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    connect(Copiarinformaestcnicas1, &QAction::triggered, this, [this] {
        Copiarinformaestcnicas1Click();
    });
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        PopupMenu1->popup(Memo1->mapToGlobal(at));
    });
}

void TF_Erro::SpeedButton1Click()
{
    done(QDialog::Accepted);
}

QString TF_Erro::technicalInformation() const
{
    // The memo's text ends each of its lines with a line break, so two empty lines stand
    // between the message shown and the second heading.
    QString memoText;
    const QString shown = Memo1->toPlainText();
    if (!shown.isEmpty()) {
        for (const QString &line : shown.split(u'\n'))
            memoText += line + QStringLiteral("\r\n");
    }
    const QStringList lines { QStringLiteral("****** Mensagem Exibida ******"),
                              memoText,
                              QString(),
                              QStringLiteral("****** Mensagem Técnica ******"),
                              sMensagemTecnica };
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    QApplication::clipboard()->setText(technicalInformation());
}

void TF_Erro::Translate(QObject *, const std::exception &E)
{
    const QString message = QString::fromUtf8(E.what());
    if (message.contains(AccountingMarker, Qt::CaseSensitive)) {
        recordAccountingInconsistencies();
        return;
    }
    showMessage(message);
}

void TF_Erro::showMessage(const QString &message)
{
    sMensagemTecnica = message;
    QString shown;
    try {
        Query query;
        query.loadSql(QStringLiteral("mensagem_erro"));
        query.paramByName(QStringLiteral("1")).setAsString(message);
        query.open();
        shown = query.fieldByName(QStringLiteral("mensagem")).asString();
    } catch (const std::exception &lookup) {
        // Without the server's text the user still reads the error itself; support reads why
        // the text could not be looked up.
        shown = message;
        sMensagemTecnica = message + QStringLiteral("\r\n")
                           + QStringLiteral("Falha ao obter a mensagem do servidor: ")
                           + QString::fromUtf8(lookup.what());
    }
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r"));
    Memo1->setPlainText(QString(shown).replace(lineBreak, QStringLiteral("\n")));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    // Made when the library starts, before the host sets the language: its texts are put in the
    // language each time it shows. The server's text is shown as the server gave it.
    translateWindow(
        this, { QStringLiteral("siLang_Janelas") }, LanguageDispatcher::currentLanguage());
    exec();
}

void TF_Erro::recordAccountingInconsistencies()
{
    // A failure to record ends here: nothing to list, nothing to clear.
    runBlock(QStringLiteral("grava_inconsistencia"));

    QPointer<TF_ProcessarContabilizacaoInconsistencia> window;
    std::exception_ptr failure;
    try {
        QWidget *owner = LibraryApplication::instance();
        window = createForm<TF_ProcessarContabilizacaoInconsistencia>(owner);
        window->reopen();
        translateWindow(
            window, { QStringLiteral("siLang_Janelas") }, LanguageDispatcher::currentLanguage());
        if (window->rowCount() > 0)
            window->exec();
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever happened above, the window goes once this error is handled and the server's
    // inconsistencies are cleared.
    if (window)
        window->deleteLater();
    runBlock(QStringLiteral("zera_inconsistencia"));
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace koral
