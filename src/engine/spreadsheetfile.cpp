#include "spreadsheetfile.h"

#include "base/dates.h"
#include "db/outputtarget.h"
#include "engine/filedevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <xlsxwriter.h>

namespace koral {

namespace {

// Excel keeps at most this many characters in a cell.
constexpr qsizetype MaxCellText = 32767;

// A link keeps pointing where it did: the file it names is the one replaced.
QString replacedFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

} // namespace

struct SpreadsheetFile::Private
{
    explicit Private(const QString &path)
        : path(path)
        , target(replacedFile(path))
        , temporary(QFileInfo(target).dir().filePath(
              QStringLiteral(".%1.XXXXXX").arg(QFileInfo(target).fileName())))
    { }

    SpreadsheetWriteError failure(const QString &reason) const
    {
        return SpreadsheetWriteError(
            QStringLiteral("Não foi possível gravar a planilha %1: %2").arg(path, reason));
    }

    void check(lxw_error result) const
    {
        if (result != LXW_NO_ERROR)
            throw failure(QString::fromUtf8(lxw_strerror(result)));
    }

    lxw_worksheet *currentSheet() const
    {
        if (!sheet)
            throw failure(QStringLiteral("nenhuma folha foi criada"));
        return sheet;
    }

    QString path;
    QString target;
    QTemporaryFile temporary;
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    lxw_format *date = nullptr;
    lxw_format *dateTime = nullptr;
};

SpreadsheetFile::SpreadsheetFile(const QString &path)
    : d(std::make_unique<Private>(path))
{
    // Not a device, a FIFO or a file of the library's database: refused before anything is
    // created, as a file that cannot be written.
    try {
        checkLibraryOutputTarget(path);
    } catch (const Error &error) {
        throw SpreadsheetWriteError(error.message());
    }
    // What a write killed part-way left beside the target goes first. This one's file stays open
    // and locked until it has the target's name, so that a later write can tell it from a stale
    // one; the writer opens it by its name.
    removeStaleTemporaryFiles(d->target);
    if (!d->temporary.open())
        throw d->failure(d->temporary.errorString());
    ::flock(d->temporary.handle(), LOCK_EX);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    d->book = workbook_new_opt(QFile::encodeName(d->temporary.fileName()).constData(), &options);
    if (!d->book)
        throw d->failure(QStringLiteral("memória insuficiente"));
    d->date = workbook_add_format(d->book);
    d->dateTime = workbook_add_format(d->book);
    if (!d->date || !d->dateTime)
        throw d->failure(QStringLiteral("memória insuficiente"));
    format_set_num_format(d->date, "dd/mm/yyyy");
    format_set_num_format(d->dateTime, "dd/mm/yyyy hh:mm:ss");
}

SpreadsheetFile::~SpreadsheetFile()
{
    if (d->book)
        lxw_workbook_free(d->book);
}

void SpreadsheetFile::addSheet(const QString &name)
{
    d->sheet = workbook_add_worksheet(d->book, name.toUtf8().constData());
    if (!d->sheet)
        throw d->failure(QStringLiteral("a folha \"%1\" não pôde ser criada").arg(name));
}

void SpreadsheetFile::number(int row, int column, double value)
{
    d->check(worksheet_write_number(d->currentSheet(), row, lxw_col_t(column), value, nullptr));
}

void SpreadsheetFile::text(int row, int column, const QString &value)
{
    QString kept = value.left(MaxCellText);
    if (kept.size() < value.size() && kept.back().isHighSurrogate())
        kept.chop(1);
    d->check(worksheet_write_string(
        d->currentSheet(), row, lxw_col_t(column), kept.toUtf8().constData(), nullptr));
}

void SpreadsheetFile::dateTime(int row, int column, const QDateTime &value, bool withTime)
{
    const QDate date = value.date();
    if (date.year() < 1900 || date.year() > 9999) {
        text(row, column, withTime ? DateTimeToStr(value) : DateToStr(date));
        return;
    }
    const QTime time = value.time();
    lxw_datetime cell = { date.year(),
                          date.month(),
                          date.day(),
                          withTime ? time.hour() : 0,
                          withTime ? time.minute() : 0,
                          withTime ? time.second() + time.msec() / 1000.0 : 0.0 };
    d->check(worksheet_write_datetime(
        d->currentSheet(), row, lxw_col_t(column), &cell, withTime ? d->dateTime : d->date));
}

void SpreadsheetFile::columnWidth(int column, double width)
{
    d->check(worksheet_set_column(
        d->currentSheet(), lxw_col_t(column), lxw_col_t(column), width, nullptr));
}

void SpreadsheetFile::headerWithFilter(int lastRow, int lastColumn)
{
    lxw_worksheet *sheet = d->currentSheet();
    worksheet_freeze_panes(sheet, 1, 0);
    d->check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(lastRow), lxw_col_t(lastColumn)));
}

void SpreadsheetFile::commit()
{
    const lxw_error closed = workbook_close(d->book); // frees the workbook, written or not
    d->book = nullptr;
    if (closed != LXW_NO_ERROR)
        throw d->failure(QString::fromUtf8(lxw_strerror(closed)));
    // The new file takes the permissions of the one it replaces, or the usual ones.
    const QFileInfo target(d->target);
    QFile::setPermissions(d->temporary.fileName(),
                          target.exists()
                              ? target.permissions()
                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                    | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    // Replaces the target in one step, where QFile::rename refuses an existing target.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(d->temporary.fileName()).toStdString(),
                            QFile::encodeName(d->target).toStdString(),
                            error);
    if (error)
        throw d->failure(QString::fromLocal8Bit(error.message()));
    d->temporary.setAutoRemove(false);
}

} // namespace koral
