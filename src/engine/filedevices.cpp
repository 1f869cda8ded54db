#include "filedevices.h"

#include "base/error.h"
#include "db/outputtarget.h"
#include "pdfwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace koral {

namespace {

Error cannotWrite(const QString &path, const QString &why)
{
    return Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, why));
}

// The file a write replaces: a link keeps pointing where it did.
QString replacedFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// The mode a new file gets from the process's umask. The umask is read from the kernel's status
// of the process rather than set and restored: the host's other threads may create files now.
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666 & ~mode_t(mask);
            }
        }
    }
    return 0644;
}

// An unnamed file is named at the end through /proc: without it (a bare container) the file is
// named from the start, rather than failing after the last page. A test makes the devices write as
// on a file system without unnamed files.
bool unnamedFilesAllowed()
{
    return qEnvironmentVariableIsEmpty("KORAL_TEST_NAMED_TEMPORARY")
           && ::access("/proc/self/fd", X_OK) == 0;
}

// The longest name the folder takes; 255 where the system does not tell.
long longestName(int folder)
{
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    return longest > 0 ? longest : 255;
}

constexpr int RandomLetters = 6;

// The part of a temporary file's name that tells whose it is: ".NAME.", or for a name too long for
// that, ".~" and 16 hex digits of the name's SHA-256 and "~", which fits in any folder. The dot or
// the tilde before the random letters keeps the two forms from ever matching each other's.
QByteArray readablePrefix(const QByteArray &name)
{
    return '.' + name + '.';
}

QByteArray shortPrefix(const QByteArray &name)
{
    return ".~" + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16) + '~';
}

// The name of one of our temporary files of the target: its prefix and six letters or digits.
QByteArray temporaryName(const QByteArray &name, long longest)
{
    static const char characters[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temporary = readablePrefix(name);
    if (temporary.size() + RandomLetters > longest)
        temporary = shortPrefix(name);
    for (int i = 0; i < RandomLetters; ++i)
        temporary.append(characters[QRandomGenerator::global()->bounded(62)]);
    return temporary;
}

// Either form, whatever the folder takes: the name may have been written in another folder since
// moved, or on a file system with other limits.
bool isTemporaryName(const QByteArray &entry, const QByteArray &name)
{
    const auto hasPrefix = [&](const QByteArray &prefix) {
        return entry.size() == prefix.size() + RandomLetters && entry.startsWith(prefix);
    };
    if (!hasPrefix(readablePrefix(name)) && !hasPrefix(shortPrefix(name)))
        return false;
    for (qsizetype i = entry.size() - RandomLetters; i < entry.size(); ++i) {
        const char c = entry.at(i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Whether the name in the folder still is that file: a name removed or replaced since is not.
bool stillNamed(int folder, const QByteArray &name, const struct stat &file)
{
    struct stat named;
    return ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

int lockExclusive(int fd, int how = 0)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | how);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The folder a target is written in, for the calls relative to it.
int openFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may write in but not list: no stale file is looked for there.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// The target's temporary files in the folder.
QList<QByteArray> temporariesOf(int folder, const QByteArray &name)
{
    QList<QByteArray> found;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return found;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return found;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray entryName(entry->d_name);
        if (isTemporaryName(entryName, name))
            found.append(entryName);
    }
    ::closedir(entries);
    return found;
}

// A temporary file is stale when its writer is gone: its lock can be taken. A writer's lock is
// taken before it counts its file as its own, and the name is removed only under the lock, so a
// file being created is never taken for a stale one. Answers the file open and locked, or -1.
int openStale(int folder, const QByteArray &temporary)
{
    // Never through a link; a FIFO must not hold the open.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folder, temporary.constData(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES) // a file made read-only; a network lock needs O_RDWR
        fd = ::openat(folder, temporary.constData(), O_RDONLY | flags);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && lockExclusive(fd, LOCK_NB) == 0 && stillNamed(folder, temporary, info))
        return fd;
    ::close(fd);
    return -1;
}

void removeStaleTemporaries(int folder, const QByteArray &name)
{
    for (const QByteArray &candidate : temporariesOf(folder, name)) {
        const int fd = openStale(folder, candidate);
        if (fd < 0)
            continue;
        ::unlinkat(folder, candidate.constData(), 0);
        ::close(fd);
    }
}

// The SHA-256 of an open file's bytes in lower-case hex; empty when it cannot be read.
QByteArray sha256Of(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk.data(), size_t(chunk.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QByteArray();
        if (n == 0)
            return hash.result().toHex();
        hash.addData(QByteArrayView(chunk.constData(), n));
        offset += n;
    }
}

// Moves the name unless the new one is taken; false with errno EEXIST when it is.
bool renameUnlessTaken(int folder, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: a second name for the file is refused just the same.
    if (::linkat(folder, from.constData(), folder, to.constData(), 0) != 0)
        return false;
    ::unlinkat(folder, from.constData(), 0);
    return true;
}

} // namespace

void removeStaleTemporaryFiles(const QString &target)
{
    const QFileInfo info(replacedFile(target));
    const int folder = openFolder(info.absolutePath());
    if (folder < 0)
        return;
    removeStaleTemporaries(folder, QFile::encodeName(info.fileName()));
    ::close(folder);
}

std::optional<QString> publishStaleTemporaryFile(const QString &target, const QByteArray &sha256)
{
    const QFileInfo info(replacedFile(target));
    const int folder = openFolder(info.absolutePath());
    if (folder < 0)
        return std::nullopt;
    const QByteArray name = QFile::encodeName(info.fileName());
    std::optional<QString> published;
    int failure = 0;
    for (const QByteArray &candidate : temporariesOf(folder, name)) {
        const int fd = openStale(folder, candidate);
        if (fd < 0)
            continue;
        const bool whole = !sha256.isEmpty() && sha256Of(fd) == sha256.toLower();
        // Renamed under its lock: no cleaner removes it meanwhile.
        if (whole && renameUnlessTaken(folder, candidate, name))
            published = QDir(info.absolutePath()).filePath(QFile::decodeName(candidate));
        else if (whole && errno != EEXIST)
            failure = errno;
        ::close(fd);
        if (whole)
            break;
    }
    ::close(folder);
    if (failure != 0)
        throw cannotWrite(target, qt_error_string(failure));
    return published;
}

// A file written in its target's folder and given the target's name once complete, so that the
// target holds the old file or the whole new one, never a part. Where the file system allows it,
// the file has no name until then (O_TMPFILE): a process killed meanwhile leaves nothing. Else it
// has a temporary name beside the target (".NAME.XXXXXX", or a short one made from the name when
// that would be too long), and is locked while written, so that the next write of the target can
// tell a stale one from a live one and remove it, and an official run's settlement can find one a
// killed run left whole (publishStaleTemporaryFile). Writes are buffered here, and the first
// failed one is kept with the system's reason ("No space left on device"), which the devices
// report as soon as they look. The SHA-256 of the bytes is kept as they come.
class OutputFile : public QIODevice
{
public:
    explicit OutputFile(const QString &path)
        : m_path(path)
        , m_target(replacedFile(path))
    {
        // The library's database is whatever "Data_Base" is attached to, when anything is.
        checkLibraryOutputTarget(path);
        const QFileInfo target(m_target);
        m_name = QFile::encodeName(target.fileName());
        m_folder = openFolder(target.absolutePath());
        if (m_folder < 0)
            throw cannotWrite(path, qt_error_string(errno));
        try {
            removeStaleTemporaries(m_folder, m_name);
            if (unnamedFilesAllowed()) {
                m_fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
                // Older kernels and some file systems (network shares among them) have none.
                if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                    throw cannotWrite(path, qt_error_string(errno));
            }
            if (m_fd >= 0)
                lockExclusive(m_fd); // for the instant it has a temporary name
            else
                createNamed();
        } catch (...) {
            discard();
            throw;
        }
        QIODevice::open(QIODevice::WriteOnly);
    }

    ~OutputFile() override { discard(); }

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isSequential() const override { return true; }
    qint64 written() const { return m_written; }

    // Throws when a write has failed.
    void throwIfFailed() const
    {
        if (!m_failure.isEmpty())
            throw cannotWrite(m_path, m_failure);
    }

    // Hands what is buffered to the system; throws when that or an earlier write failed.
    void push()
    {
        pushBuffer();
        throwIfFailed();
    }

    // The file on disk, then told to the hook, then under the target's name. The descriptor stays
    // open to the end: the unnamed file is named through it, and the named one stays locked until
    // its name is gone.
    void commit(const std::function<void(const QByteArray &)> &beforePublish)
    {
        finish();
        publish(beforePublish);
    }

    // Whole and on disk, with the target's mode, not yet under its name.
    void finish()
    {
        push();
        if (::fdatasync(m_fd) != 0)
            throw cannotWrite(m_path, qt_error_string(errno));
        struct stat old;
        const mode_t mode = ::stat(QFile::encodeName(m_target).constData(), &old) == 0
                                ? old.st_mode & 07777
                                : newFileMode();
        ::fchmod(m_fd, mode);
        m_digest = m_hash.result();
    }

    // The SHA-256 of the bytes written, once finished.
    QByteArray digest() const { return m_digest; }

    void publish(const std::function<void(const QByteArray &)> &beforePublish)
    {
        // What the target is may have changed while the pages were made.
        checkOutputTarget(m_path);
        if (beforePublish)
            beforePublish(m_digest);
        if (m_temporary.isEmpty())
            nameUnnamed();
        if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0)
            throw cannotWrite(m_path, qt_error_string(errno));
        m_temporary.clear();
        QIODevice::close();
        // fdatasync has reported any failed write: closing can tell nothing new.
        ::close(std::exchange(m_fd, -1));
    }

    void discard()
    {
        if (isOpen())
            QIODevice::close();
        // The name goes while the lock is held: no one else removes it meanwhile.
        if (!m_temporary.isEmpty())
            ::unlinkat(m_folder, m_temporary.constData(), 0);
        m_temporary.clear();
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
        if (m_folder >= 0)
            ::close(std::exchange(m_folder, -1));
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_failure.isEmpty() || m_fd < 0)
            return -1;
        m_hash.addData(QByteArrayView(data, size));
        m_buffer.append(data, size);
        if (m_buffer.size() >= BufferSize && !pushBuffer())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype BufferSize = 64 * 1024;
    static constexpr int NameAttempts = 100;

    // A new file under a temporary name of its own, locked before it is counted as ours: a
    // cleaner that took the lock first may have removed the name, and then another is made.
    void createNamed()
    {
        for (int attempt = 0; attempt < NameAttempts; ++attempt) {
            const QByteArray name = temporaryName(m_name, longestName(m_folder));
            const int fd
                = ::openat(m_folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                throw cannotWrite(m_path, qt_error_string(errno));
            // Where the file system has no locks, the file goes unlocked: no cleaner can take
            // what no writer can hold.
            lockExclusive(fd);
            struct stat info;
            if (::fstat(fd, &info) == 0 && stillNamed(m_folder, name, info)) {
                m_fd = fd;
                m_temporary = name;
                return;
            }
            ::close(fd);
        }
        throw cannotWrite(m_path, qt_error_string(EEXIST));
    }

    // Gives the unnamed file a temporary name beside the target (a link cannot replace a name),
    // which the rename then moves over the target.
    void nameUnnamed()
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int attempt = 0; attempt < NameAttempts; ++attempt) {
            const QByteArray name = temporaryName(m_name, longestName(m_folder));
            if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW)
                == 0) {
                m_temporary = name;
                return;
            }
            if (errno == EEXIST)
                continue;
            throw cannotWrite(m_path, qt_error_string(errno));
        }
        throw cannotWrite(m_path, qt_error_string(EEXIST));
    }

    bool pushBuffer()
    {
        qsizetype done = 0;
        while (m_failure.isEmpty() && done < m_buffer.size()) {
            const ssize_t n
                = ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EINTR)
                m_failure = qt_error_string(errno);
            else if (n == 0)
                m_failure = qt_error_string(EIO);
        }
        m_written += done;
        m_buffer.resize(0); // keeps its capacity for the next chunk
        return m_failure.isEmpty();
    }

    QString m_path;
    QString m_target;
    QByteArray m_name; // the target's name in its folder
    QByteArray m_temporary; // the file's name while it has a temporary one
    int m_folder = -1;
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_written = 0;
    QString m_failure;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    QByteArray m_digest;
};

PdfDevice::PdfDevice(const QString &path, const QString &title)
    : m_path(path)
    , m_title(title)
{ }

PdfDevice::~PdfDevice()
{
    abortReport();
}

void PdfDevice::beginReport(const QStringList &)
{
    abortReport();
    m_file = std::make_unique<OutputFile>(m_path);
    m_writer = std::make_unique<PdfWriter>(*m_file, m_title, QStringLiteral("Livro de Entradas"));
    m_writer->setKeywords(m_keywords);
    m_pages = 0;
}

void PdfDevice::addPage(Page page)
{
    if (!m_writer)
        beginReport({});
    try {
        m_writer->addPage(page);
    } catch (const Error &error) {
        throw cannotWrite(m_path, error.message());
    }
    // The page is in the file now: a full disk stops the run here.
    m_file->push();
    ++m_pages;
}

void PdfDevice::endReport()
{
    if (!m_file)
        return;
    try {
        m_writer->finish();
    } catch (const Error &error) {
        throw cannotWrite(m_path, error.message());
    }
    m_writer.reset();
    try {
        if (m_publishLater) {
            m_file->finish();
            return;
        }
        m_file->commit(m_beforePublish);
    } catch (...) {
        m_file.reset();
        throw;
    }
    m_file.reset();
}

QByteArray PdfDevice::sha256() const
{
    return m_file ? m_file->digest().toHex() : QByteArray();
}

void PdfDevice::publish()
{
    if (!m_file)
        throw Error(QStringLiteral("%1: não há arquivo completo a gravar.").arg(m_path));
    try {
        m_file->publish(m_beforePublish);
    } catch (...) {
        m_file.reset();
        throw;
    }
    m_file.reset();
}

void PdfDevice::setBeforePublish(BeforePublish hook)
{
    m_beforePublish = std::move(hook);
}

void PdfDevice::abortReport()
{
    m_writer.reset();
    m_file.reset();
}

TextFileDevice::TextFileDevice(const QString &path)
    : m_path(path)
{ }

TextFileDevice::~TextFileDevice()
{
    abortReport();
}

void TextFileDevice::beginReport(const QStringList &recordFields)
{
    abortReport();
    m_file = std::make_unique<OutputFile>(m_path);
    m_out = std::make_unique<QTextStream>(m_file.get());
    m_out->setEncoding(QStringConverter::Utf8);
    writeLine(recordFields);
}

void TextFileDevice::writeLine(const QStringList &values)
{
    QStringList clean;
    for (QString value : values) {
        value.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
        clean.append(value);
    }
    *m_out << clean.join(u'\t') << '\n';
    // The stream hands its buffer to the file every few kilobytes: a failed write shows here.
    m_file->throwIfFailed();
}

void TextFileDevice::addRecord(const QStringList &values)
{
    if (m_out)
        writeLine(values);
}

void TextFileDevice::endReport()
{
    if (!m_file)
        return;
    m_out->flush();
    m_out.reset();
    try {
        m_file->commit(m_beforePublish);
    } catch (...) {
        m_file.reset();
        throw;
    }
    m_file.reset();
}

void TextFileDevice::setBeforePublish(BeforePublish hook)
{
    m_beforePublish = std::move(hook);
}

void TextFileDevice::abortReport()
{
    m_out.reset();
    m_file.reset();
}

} // namespace koral
