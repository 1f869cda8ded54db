// livro-entradas: the batch tool and stand-in host of the entries-book plug-in.

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int usage(QTextStream &out)
{
    out << "uso: livro-entradas --version\n"
           "     livro-entradas --help\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("livro-entradas"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORAL_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == u"--help" || args.first() == u"-h")
        return usage(out);
    if (args.first() == u"--version" || args.first() == u"-v") {
        out << "livro-entradas " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    err << "livro-entradas: comando desconhecido \"" << args.first() << "\"\n";
    usage(err);
    return 2;
}
