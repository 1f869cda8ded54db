// livro-entradas: the batch tool and stand-in host of the entries-book plug-in.

#include "base/error.h"
#include "batchstatuscommand.h"
#include "bookserver.h"
#include "databasecommands.h"
#include "hostcommand.h"
#include "printcommand.h"
#include "runtimefolder.h"
#include "signcommand.h"
#include "termscommand.h"
#include "verifycommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace {

// Each command's lines of the usage text: the whole text lists them all, "COMMAND --help" its own.
struct CommandUsage
{
    // Compared whole and case-sensitively with the word typed, so it must be spelled as in the
    // dispatch in main.
    const char *command;
    // UTF-8 text of one or more lines. Each ends with its own line end, because the printing code
    // adds none between entries.
    const char *lines;
};

// The order here is the order of the full usage text. The table only describes commands: adding
// one also takes a branch in main, and a command with a branch but no entry, such as lote-livros,
// is left out of the help.
constexpr CommandUsage commandUsages[] = {
    { "init-db", "  init-db ENDEREÇO [--force]       cria os objetos do banco do ERP\n" },
    { "demo-db",
      "  demo-db ENDEREÇO [--documentos N | --empresas N] [--semente S] [--meses M]\n"
      "          [--force]\n"
      "                                   cria o banco de demonstração\n" },
    { "atualizar-db",
      "  atualizar-db ENDEREÇO            cria os objetos do livro que faltam num banco\n"
      "                                   que já tem os objetos do ERP\n" },
    { "janela",
      "  janela --db ENDEREÇO [--linguagem N] [--empresa CÓDIGO] [--modeless] [--fechar-em "
      "MS]\n"
      "                                   abre a janela do livro como o ERP a abre\n" },
    { "imprimir",
      "  imprimir --db ENDEREÇO --empresa CÓDIGO --inicio DD/MM/AAAA --fim DD/MM/AAAA\n"
      "           (--livro N --folha N | --continuar | --reimprimir) [--oficial]\n"
      "           [--cfop C,C,...] [--categoria C,C,...] [--uf UF] [--resumo-uf]\n"
      "           [--resumo-cfop] [--subst] [--linguagem N]\n"
      "           (--pdf ARQUIVO [--termos [--encerrar]] [--certificado ARQUIVO.p12]\n"
      "            | --texto ARQUIVO)\n"
      "                                   imprime o livro em PDF ou em arquivo texto;\n"
      "                                   --oficial registra a numeração, --continuar\n"
      "                                   segue da última emissão oficial, --reimprimir\n"
      "                                   repete a numeração registrada do período\n"
      "  imprimir --db ENDEREÇO --empresa C,C,...|todas --competencias MM/AAAA[-MM/AAAA]\n"
      "           --pasta PASTA (--continuar | --livro N --folha N | --reimprimir)\n"
      "           [--texto] [--paralelo N] [--oficial] [--termos [--encerrar]] [--cfop ...]\n"
      "           [--categoria ...] [--uf UF] [--resumo-uf] [--resumo-cfop] [--subst]\n"
      "           [--linguagem N]\n"
      "                                   imprime em lote um livro por grupo de empresas e\n"
      "                                   mês em PASTA (CNPJ-AAAA-MM.pdf), a numeração de\n"
      "                                   cada mês seguindo a do anterior; --paralelo N\n"
      "                                   imprime até N grupos ao mesmo tempo; processos\n"
      "                                   com o mesmo comando, numa máquina ou em várias,\n"
      "                                   dividem os livros entre si pelo banco\n" },
    { "lote-status",
      "  lote-status --db ENDEREÇO --competencias MM/AAAA[-MM/AAAA]\n"
      "              [--empresa C,C,...|todas] [--resumo] [--formato texto|csv]\n"
      "              [--xlsx ARQUIVO]\n"
      "                                   mostra, por grupo de empresas e mês, o livro\n"
      "                                   registrado, em impressão (máquina e processo),\n"
      "                                   com falha (e o motivo) ou a imprimir, e os totais;\n"
      "                                   --resumo mostra só os livros que faltam e os\n"
      "                                   totais; --formato csv dá uma linha por livro\n"
      "                                   (UTF-8, vírgulas); --xlsx grava também a\n"
      "                                   planilha dos livros e dos totais\n" },
    { "termos",
      "  termos --db ENDEREÇO --empresa CÓDIGO --livro N --folhas M --pdf ARQUIVO\n"
      "         [--data DD/MM/AAAA] [--certificado ARQUIVO.p12]\n"
      "                                   imprime os termos de abertura e de encerramento\n"
      "                                   do livro N, de M folhas numeradas de 1 a M (o\n"
      "                                   termo de abertura é a folha 1 e o de\n"
      "                                   encerramento a folha M; M de 2 em diante),\n"
      "                                   assinados na data (hoje, sem --data)\n" },
    { "assinar",
      "  assinar --db ENDEREÇO --empresa CÓDIGO --certificado ARQUIVO.p12 ARQUIVO.pdf\n"
      "                                   assina o PDF com o certificado ICP-Brasil (e-CNPJ\n"
      "                                   da empresa, e-CPF do responsável ou do contador),\n"
      "                                   somando a assinatura às que o arquivo já tem; a\n"
      "                                   senha vem de LIVRO_ENTRADAS_SENHA_CERTIFICADO\n"
      "                                   ou do terminal\n" },
    { "verificar",
      "  verificar --db ENDEREÇO (ARQUIVO.pdf | --codigo CÓDIGO)\n"
      "                                   diz se o arquivo (ou o volume impresso, pelo\n"
      "                                   código do termo de encerramento) é exatamente\n"
      "                                   uma emissão oficial registrada\n" },
};

// Kept apart from the table because both the full text and each command's own text end with it.
const char addressUsage[] = "ENDEREÇO: sqlite:PASTA ou postgresql://USUARIO@SERVIDOR:PORTA/BANCO\n";

// The caller picks the stream: standard output when the help was asked for, standard error after
// an unknown command.
void usage(QTextStream &out)
{
    out << "uso: livro-entradas COMANDO [ARGUMENTOS]\n";
    for (const CommandUsage &usage : commandUsages)
        out << QString::fromUtf8(usage.lines);
    out << "  --version                        mostra a versão\n"
        << QString::fromUtf8(addressUsage);
}

// The usage of one command, when it is asked for ("--help" or "-h" among its words); false for
// a word that is no command.
bool commandUsage(const QString &command, const QStringList &words, QTextStream &out)
{
    // The words are searched before any option is parsed, so a help flag wins wherever it stands,
    // even among arguments that would otherwise be refused.
    if (!words.contains(u"--help") && !words.contains(u"-h"))
        return false;
    for (const CommandUsage &usage : commandUsages) {
        if (command == QLatin1String(usage.command)) {
            out << "uso: livro-entradas " << command << " [ARGUMENTOS]\n"
                << QString::fromUtf8(usage.lines) << QString::fromUtf8(addressUsage);
            return true;
        }
    }
    // The caller then goes on to the dispatch, where an unknown name gets its error message and
    // status 1.
    return false;
}

} // namespace

// Chooses the kind of Qt application from the raw arguments, since that must be settled before the
// object exists, then answers help and version requests and hands the remaining words to one
// command. The command's return value becomes the exit status; an exception or an unknown command
// gives 1.
int main(int argc, char *argv[])
{
    ensureRuntimeFolder("livro-entradas");
    // A command's usage needs no screen: asked for, no GUI application is made.
    bool help = false;
    // Starts at 2 because argv[0] is the program and argv[1] the command. A help flag in the
    // command's own place needs no test here: it matches none of the names below, so it gets the
    // plain application anyway.
    for (int i = 2; i < argc; ++i)
        help = help || qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0;
    // Windows need a QApplication, made before the plug-in is loaded, as a host makes it.
    const bool windows = !help && argc > 1 && qstrcmp(argv[1], "janela") == 0;
    // Pages are drawn with fonts, which need a GUI application; with no screen, off screen.
    const bool pages = !help && argc > 1
                       && (qstrcmp(argv[1], "imprimir") == 0 || qstrcmp(argv[1], "termos") == 0
                           || qstrcmp(argv[1], "lote-livros") == 0);
    // Must come before the application is made, as Qt picks its platform plug-in in the
    // constructor. A platform chosen by the user is kept, and either display variable is enough to
    // leave Qt's own choice: only with all three empty, as under a scheduler, are pages drawn off
    // screen.
    if (pages && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Commands such as init-db or lote-status get the plain core application and so run without a
    // display. The pointer is of the base class, whose virtual destructor ends whichever kind was
    // made.
    std::unique_ptr<QCoreApplication> app(windows ? new QApplication(argc, argv)
                                          : pages ? new QGuiApplication(argc, argv)
                                                  : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("livro-entradas"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORAL_VERSION));

    // Declared after the application, so both streams are destroyed, and thereby flushed, before
    // it is when main returns.
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Taken from Qt and not from argv, so options that the application object consumed for itself,
    // such as -platform, are already gone. The program's name is dropped.
    const QStringList args = QCoreApplication::arguments().mid(1);
    // With no arguments this gives an empty string instead of failing, and the test below then
    // prints the usage with status 0.
    const QString command = args.value(0);
    if (command.isEmpty() || command == u"--help" || command == u"-h") {
        usage(out);
        return 0;
    }
    if (command == u"--version" || command == u"-v") {
        out << "livro-entradas " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    // Answered before the dispatch, so asking for help parses no arguments and opens no database.
    if (commandUsage(command, args.mid(1), out))
        return 0;
    // Each branch passes on the words after the command's name. Commands report bad arguments and
    // failures by throwing, which is why the whole dispatch sits inside one try.
    try {
        if (command == u"init-db")
            return initDbCommand(args.mid(1), out);
        if (command == u"demo-db")
            return demoDbCommand(args.mid(1), out);
        if (command == u"atualizar-db")
            return updateDbCommand(args.mid(1), out);
        // Needs the QApplication made above for this same name; renaming the command means
        // changing both tests and the usage table.
        if (command == u"janela")
            return hostCommand(args.mid(1), out);
        // This name and termos are also in the test for pages above: without a GUI application
        // there would be no fonts to draw with.
        if (command == u"imprimir")
            return printCommand(args.mid(1), out, err);
        if (command == u"termos")
            return termsCommand(args.mid(1), out, err);
        if (command == u"verificar")
            return verifyCommand(args.mid(1), out, err);
        if (command == u"lote-status")
            return batchStatusCommand(args.mid(1), out, err);
        if (command == u"assinar")
            return signCommand(args.mid(1), out, err);
        // A batch's own: the process that prints its books.
        if (command == u"lote-livros")
            return bookServerCommand(args.mid(1), out, err);
    } catch (const std::exception &error) {
        // The plug-in's failures arrive as std::exception, their text in UTF-8. Usage errors
        // (an unknown or repeated option, a malformed value) end here too, with status 1.
        out.flush();
        // Written after the output is flushed, so that what the command had already reported comes
        // before its error when both streams go to the same place.
        err << "livro-entradas: " << QString::fromUtf8(error.what()) << '\n';
        return 1;
    }
    // A usage error like any other: status 2 is for the book's own checks.
    err << "livro-entradas: comando desconhecido \"" << command << "\"\n";
    // Goes to standard error, so a script that reads the standard output gets no help text in
    // place of data.
    usage(err);
    return 1;
}
